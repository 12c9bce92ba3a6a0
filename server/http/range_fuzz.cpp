// libFuzzer target: the Range header. The first bytes give the file size; the
// rest, with "bytes=" put in front when the first byte is odd, is the header.
// Every range given back must lie within the file and not be empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "http/range.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::int64_t file = 0;
  for (int i = 0; i < 4; ++i) file = file << 8 | data[i];
  if (data[0] & 0x80) file = INT64_MAX - file;  // sizes near the top of the range too
  std::string header = data[0] & 1 ? "bytes=" : "";
  header.append(reinterpret_cast<const char*>(data) + 4, size - 4);

  std::vector<vs::ByteRange> ranges;
  vs::RangeResult r = vs::parse_ranges(header, file, ranges);
  if (r == vs::RangeResult::no_overlap && !ranges.empty()) std::abort();
  if (r == vs::RangeResult::ok) {
    for (const auto& range : ranges)
      if (range.start < 0 || range.length <= 0 || range.start >= file || range.length > file - range.start)
        std::abort();
  }
  return 0;
}
