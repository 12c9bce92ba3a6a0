#pragma once
// The network and transport commands.
#include <nlohmann/json.hpp>
#include <string_view>

#include "main/bridge.h"

namespace vl::shell {

Result<nlohmann::json> cmd_endpoints(const Call&);
Result<nlohmann::json> cmd_proxy(const Call&);
Result<nlohmann::json> cmd_music_transport(const Call&);

// Checks a proxy address; nothing when it may be stored as given.
Result<void> check_proxy_address(std::string_view address);

}  // namespace vl::shell
