#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "../bridge.h"

namespace vl {

// Tray and window (tray_window.cpp).
Result<nlohmann::json> cmd_update_tray(const Call&);
Result<nlohmann::json> cmd_focus_window(const Call&);

struct TrayTexts {
  std::string track;  // display title (also the tooltip)
  std::string toggle;
  std::string favorite;
  bool toggle_enabled;
  bool track_items_enabled;  // favorite, previous, next
  bool hide_on_close;
};
TrayTexts tray_texts(std::string_view title, bool active, bool liked, bool logged, bool hide);

// Links (links.cpp).
Result<nlohmann::json> cmd_external(const Call&);
Result<nlohmann::json> cmd_register_login(const Call&);

// The link to hand to the browser (normalised), or the refusal text.
Result<std::string> allowed_external_link(std::string_view link);

// Presence: the now-playing page and the chat app (presence.cpp).
Result<nlohmann::json> cmd_playing(const Call&);
Result<nlohmann::json> cmd_discord_presence(const Call&);

// Network and transport (network.cpp).
Result<nlohmann::json> cmd_endpoints(const Call&);
Result<nlohmann::json> cmd_proxy(const Call&);
Result<nlohmann::json> cmd_music_transport(const Call&);

// Checks a proxy address; nothing when it may be stored as given.
Result<void> check_proxy_address(std::string_view address);
// The provider-player profile folder name for a profile argument.
std::string profile_folder(const nlohmann::json& profile);

// Update (update.cpp).
Result<nlohmann::json> cmd_check_update(const Call&);
Result<nlohmann::json> cmd_install_update(const Call&);

// Overlay (overlay.cpp).
Result<nlohmann::json> cmd_overlay(const Call&);

// Music: provider windows and the embedded player (music.cpp).
Result<nlohmann::json> cmd_provider_window(const Call&);
Result<nlohmann::json> cmd_music_panel(const Call&);

// Whether a provider window opened on host may follow a navigation to target.
bool site_navigation_allowed(const std::string& host, std::string_view target);

}  // namespace vl
