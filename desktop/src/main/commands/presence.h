#pragma once
// The presence commands: the now-playing page and the chat app.
#include <nlohmann/json.hpp>

#include "main/bridge.h"

namespace vl::shell {

Result<nlohmann::json> cmd_playing(const Call&);
Result<nlohmann::json> cmd_discord_presence(const Call&);

}  // namespace vl::shell
