// libFuzzer target: the JSON reader on store documents and request bodies.
// Whatever it accepts must write back to text that reads to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/json.h"
#include "store/records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (bool strict : {false, true}) {
    vs::Store store;
    if (!vs::json::read(text, store, strict).empty()) continue;
    std::string once = vs::json::write(store);
    vs::Store again;
    if (!vs::json::read(once, again, true).empty()) std::abort();
    if (vs::json::write(again) != once) std::abort();
  }
  vs::Library lib;
  (void)vs::json::read(text, lib, true);
  return 0;
}
