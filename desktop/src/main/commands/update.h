#pragma once
// The update commands.
#include <compare>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "main/bridge.h"

namespace vl::shell {

Result<nlohmann::json> cmd_check_update(const Call&);
Result<nlohmann::json> cmd_install_update(const Call&);

// Removes what an update that is no longer running left beside the program
// (one killed half-way through its download); at start and at every check.
void remove_stale_updates();

struct UpdateVersion {
  std::uint32_t major, minor, patch;
  auto operator<=>(const UpdateVersion&) const = default;
};
// Blanks and leading "v"s off, then three dot-separated unsigned 32-bit
// numbers; a piece that is missing or not wholly a number reads 0.
UpdateVersion parse_version(std::string_view text);
// https, a host of the update_hosts setting, no user, password or explicit port.
bool update_url_allowed(std::string_view text);
// UpdateInfo for a manifest document (any JSON value).
nlohmann::json update_info(const nlohmann::json& manifest);
std::string update_user_agent();
Result<nlohmann::json> check_update_impl(const std::string& proxy);
Result<nlohmann::json> install_update_impl(const std::string& url, const std::string& proxy);

}  // namespace vl::shell
