#pragma once
// The music commands: provider windows and the embedded player.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "main/bridge.h"

namespace vl::shell {

Result<nlohmann::json> cmd_provider_window(const Call&);
Result<nlohmann::json> cmd_music_panel(const Call&);

// Whether a provider window opened on host may follow a navigation to target.
bool site_navigation_allowed(const std::string& host, std::string_view target);

}  // namespace vl::shell
