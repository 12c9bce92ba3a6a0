// libFuzzer target: answer heads of a relay. The check must never accept an
// answer that is not a 101 carrying the accept of the key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "relay/handshake.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
  static const std::string accept = vl::relay::websocket_accept(key);
  std::string_view head(reinterpret_cast<const char*>(data), size);
  if (!vl::relay::opening_answer_ok(head, key)) return 0;
  if (!head.starts_with("HTTP/1.1 101") || head.find(accept) == std::string_view::npos) std::abort();
  return 0;
}
