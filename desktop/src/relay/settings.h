#pragma once
// The relay proxy's build settings, read once: where the relay is and which
// domains it tunnels to.
#include <optional>
#include <span>
#include <string_view>

#include "relay/handshake.h"
#include "vl/result.h"

namespace vl::relay {

// The relay from a "wss://host[:port]/path" address.
Result<RelayConfig> relay_config_from_endpoint(std::string_view endpoint, std::string_view ca_file);

// The relay of the build settings (relay_endpoint, outbound_ca_file); nothing
// when the setting is not a wss address, which makes every opening fail.
const std::optional<RelayConfig>& relay_config();

// The entries of relay_domains, in their order.
std::span<const std::string_view> relay_domains();

}  // namespace vl::relay
