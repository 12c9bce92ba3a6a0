#pragma once
#include <string>
#include <string_view>

#include "commands.h"

namespace vl {

Result<nlohmann::json> cmd_endpoints(const Call&);
Result<nlohmann::json> cmd_proxy(const Call&);
Result<nlohmann::json> cmd_playing(const Call&);
Result<nlohmann::json> cmd_external(const Call&);
Result<nlohmann::json> cmd_update_tray(const Call&);
Result<nlohmann::json> cmd_check_update(const Call&);
Result<nlohmann::json> cmd_focus_window(const Call&);
Result<nlohmann::json> cmd_register_login(const Call&);
Result<nlohmann::json> cmd_install_update(const Call&);
Result<nlohmann::json> cmd_discord_presence(const Call&);
Result<nlohmann::json> cmd_overlay(const Call&);
Result<nlohmann::json> cmd_provider_window(const Call&);
Result<nlohmann::json> cmd_music_transport(const Call&);
Result<nlohmann::json> cmd_music_panel(const Call&);

// The pure parts, tested on their own.
// Checks a proxy address; nothing when it may be stored as given.
Result<void> check_proxy_address(std::string_view address);
// The link to hand to the browser (normalised), or the refusal text.
Result<std::string> allowed_external_link(std::string_view link);

struct TrayTexts {
  std::string track;    // display title (also the tooltip)
  std::string toggle;
  std::string favorite;
  bool toggle_enabled;
  bool track_items_enabled;  // favorite, previous, next
  bool hide_on_close;
};
TrayTexts tray_texts(std::string_view title, bool active, bool liked, bool logged, bool hide);

// The first n Unicode scalar values of UTF-8 text.
std::string first_chars(std::string_view text, std::size_t n);

// Whether a provider window opened on host may follow a navigation to target.
bool site_navigation_allowed(const std::string& host, std::string_view target);

// The provider-player profile folder name for a profile argument.
std::string profile_folder(const nlohmann::json& profile);
std::uint64_t siphash13(std::string_view data);

}  // namespace vl
