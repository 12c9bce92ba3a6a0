// libFuzzer: the depth-limited JSON reader never crashes, and what it accepts
// is written back and read again as the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vl/json_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = vl::read_json(text);
  if (!value) return 0;
  auto again = vl::read_json(value->dump());
  if (!again || *again != *value) {
    // NaN cannot occur in JSON, so a value always equals its own reading.
    std::abort();
  }
  return 0;
}
