#pragma once
// The Range header of a GET for a file of known size (bytes ranges only).
#include <cstdint>
#include <string_view>
#include <vector>

namespace vs {

struct ByteRange {
  std::int64_t start = 0, length = 0;
};

enum class RangeResult { ok, invalid, no_overlap };

// Reads "bytes=a-b, c-, -n" for a file of `size` bytes. Ranges are clamped to
// the file; those that start past its end are left out, and when none is left
// the answer is no_overlap. Each range in `out` lies within the file and is
// not empty.
RangeResult parse_ranges(std::string_view header, std::int64_t size, std::vector<ByteRange>& out);

}  // namespace vs
