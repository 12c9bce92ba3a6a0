#pragma once
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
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

// Update (update.cpp).
Result<nlohmann::json> cmd_check_update(const Call&);
Result<nlohmann::json> cmd_install_update(const Call&);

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

// Overlay (overlay.cpp).
Result<nlohmann::json> cmd_overlay(const Call&);

struct ScreenSize {
  double width, height;  // logical pixels
};
struct OverlayPlace {
  double x, y;  // logical pixels from the primary monitor's top-left corner
};
// One of nine places on the screen: column position % 3, row position / 3;
// nothing clamped, so positions past 8 lie below the screen.
OverlayPlace overlay_place(ScreenSize screen, double width, double height, std::uint8_t position);

// What the overlay needs of the window system, called on the event loop.
struct OverlayDisplay {
  std::function<void()> destroy;  // the open overlay, if any
  std::function<std::optional<ScreenSize>()> primary_monitor;
  std::function<Result<void>(const OverlayPlace& at, double width, double height)> create;
};
// Removes the overlay and, when enabled, opens a new one.
Result<nlohmann::json> overlay_step(const OverlayDisplay& display, double width, double height, std::uint8_t position,
                                    bool enabled);

// Music: provider windows and the embedded player (music.cpp).
Result<nlohmann::json> cmd_provider_window(const Call&);
Result<nlohmann::json> cmd_music_panel(const Call&);

// Whether a provider window opened on host may follow a navigation to target.
bool site_navigation_allowed(const std::string& host, std::string_view target);

}  // namespace vl
