#pragma once
// The opening of a tunnel at the relay: the one HTTP request the tunnel sends
// and the check of the relay's answer. Pure, apart from the key's randomness.
#include <cstdint>
#include <string>
#include <string_view>

namespace vl::relay {

// Where the relay is. Release builds take it from the build settings only.
struct RelayConfig {
  std::string host;
  std::uint16_t port = 443;
  std::string path;     // "/music/player"
  std::string ca_file;  // empty: the system's trust store
};

// A fresh Sec-WebSocket-Key: 16 secure random bytes in base64.
std::string new_websocket_key();
// The Sec-WebSocket-Accept that answers key.
std::string websocket_accept(std::string_view key);

// A session token may stand in a header value: tabs and printable ASCII only.
bool header_value_ok(std::string_view value);

// The opening request for a tunnel to host: the request line and exactly six
// headers, in their fixed order.
std::string opening_request(const RelayConfig& relay, std::string_view host, std::string_view key,
                            std::string_view token);

// Whether the answer head (through its blank line) opens the WebSocket: 101,
// Upgrade and Connection as required, the accept of key, and neither a
// subprotocol nor an extension.
bool opening_answer_ok(std::string_view head, std::string_view key);

}  // namespace vl::relay
