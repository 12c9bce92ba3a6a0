/*
 * Turns a Range header into start and length pairs that fit a file of known size. The list is read
 * element by element: a malformed one ends the parse at once, one outside the file is noted and
 * passed over, and the verdict at the end depends on whether anything usable was found.
 */
#include "http/range.h"

#include <charconv>
#include <system_error>

#include "vl/ascii.h"

namespace vs {
namespace {

// The whole view must be the number: "5x" stops short of the end and fails, as does a value too
// large for 64 bits.
bool parse_int(std::string_view s, std::int64_t& out) {
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

// On invalid, out may already hold ranges from earlier elements, so callers should use it after ok
// alone.
RangeResult parse_ranges(std::string_view s, std::int64_t size, std::vector<ByteRange>& out) {
  if (!s.starts_with("bytes=")) return RangeResult::invalid;
  bool no_overlap = false;
  s.remove_prefix(6);
  while (true) {
    auto comma = s.find(',');
    std::string_view ra = vl::trim_ows(s.substr(0, comma));
    if (!ra.empty()) {
      auto dash = ra.find('-');
      if (dash == std::string_view::npos) return RangeResult::invalid;
      std::string_view a = vl::trim_ows(ra.substr(0, dash)), b = vl::trim_ows(ra.substr(dash + 1));
      ByteRange r;
      if (a.empty()) {
        std::int64_t n = 0;
        // The test for "-" catches "--0", which would otherwise parse as zero and pass the sign
        // check.
        if (b.empty() || b[0] == '-' || !parse_int(b, n) || n < 0) return RangeResult::invalid;
        if (n == 0) {
          no_overlap = true;  // an empty suffix cannot be satisfied
        } else {
          // For 20 bytes, "-5" gives start 15 and length 5. In an empty file the length comes to 0
          // and the range is not kept.
          if (n > size) n = size;
          r.start = size - n;
          r.length = size - r.start;
          if (r.length > 0)
            out.push_back(r);
          else
            no_overlap = true;
        }
      } else {
        std::int64_t i = 0;
        if (!parse_int(a, i) || i < 0) return RangeResult::invalid;
        if (i >= size) {
          no_overlap = true;
        } else {
          r.start = i;
          if (b.empty()) {
            r.length = size - r.start;
          } else {
            std::int64_t e = 0;
            if (!parse_int(b, e) || r.start > e) return RangeResult::invalid;
            // Clamping comes before the + 1, so the largest 64-bit end cannot overflow. For 20
            // bytes, "10-100" becomes 10 to 19, length 10.
            if (e >= size) e = size - 1;
            r.length = e - r.start + 1;
          }
          out.push_back(r);
        }
      }
    }
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  if (no_overlap && out.empty()) return RangeResult::no_overlap;
  return RangeResult::ok;
}

}  // namespace vs
