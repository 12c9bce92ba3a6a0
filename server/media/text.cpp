/*
 * Brings text to one comparable form, so that spacing, case and composed or decomposed letters do
 * not matter. Pure ASCII takes a short path; other text is decoded to code points, has its white
 * space collapsed, is encoded again, then composed and lowered. Both paths must give the same
 * result for ASCII input.
 */
#include "media/text.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "vl/ascii.h"
#include "vl/text.h"

namespace vs::tracks {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes UTF-8; each byte that does not start a valid sequence becomes U+FFFD.
std::vector<char32_t> decode(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) {
      // One replacement per bad byte, then a step of one byte, so decoding picks up again at the
      // next valid sequence and the loop always advances.
      out.push_back(kReplacement);
      n = 1;
    } else {
      out.push_back(static_cast<char32_t>(cp));
    }
    p += n;
    left -= n;
  }
  return out;
}

void encode(char32_t cp, std::string& out) {
  utf8proc_uint8_t buf[4];
  utf8proc_ssize_t n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

// NFC of valid UTF-8; NUL characters pass through (the library works on C strings).
std::string nfc(const std::string& s) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    std::size_t end = s.find('\0', start);
    std::string part = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // The result is allocated by utf8proc with malloc, hence the free() below; null means failure,
    // and the part is then kept as it was.
    utf8proc_uint8_t* r = utf8proc_NFC(reinterpret_cast<const utf8proc_uint8_t*>(part.c_str()));
    if (r) {
      out.append(reinterpret_cast<const char*>(r));
      std::free(r);
    } else {
      out.append(part);
    }
    if (end == std::string::npos) break;
    out.push_back('\0');
    start = end + 1;
  }
  return out;
}

// normal() of plain ASCII, where NFC changes nothing and lower case is A-Z.
std::string normal_ascii(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool gap = false;
  for (char c : s) {
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      // A gap is only noted here and written before the next visible character. Leading and
      // trailing white space thus vanish: "  Hello \t World\n" gives "hello world".
      gap = !out.empty();
      continue;
    }
    if (gap) out.push_back(' ');
    gap = false;
    out.push_back(vl::ascii_lower(c));
  }
  return out;
}

}  // namespace

std::string normal(std::string_view s) {
  if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return normal_ascii(s);
  std::string joined;
  joined.reserve(s.size());
  bool gap = false;
  for (char32_t c : decode(s)) {
    if (vl::text::is_space(c)) {
      gap = !joined.empty();
      continue;
    }
    if (gap) joined.push_back(' ');
    gap = false;
    encode(c, joined);
  }
  return vl::text::lower(nfc(joined));
}

bool equals(std::string_view a, std::string_view b) {
  std::string na = normal(a);
  // Blank text equals nothing, not even other blank text.
  return !na.empty() && na == normal(b);
}

}  // namespace vs::tracks
