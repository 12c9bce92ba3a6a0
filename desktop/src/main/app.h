#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "discord_rpc/presence.h"
#include "main/services.h"
#include "platform/single_instance.h"
#include "relay/transport.h"
#include "vl/result.h"

namespace vl::shell {

// The streaming transport's state; music_transport writes both fields.
using Transport = relay::Transport;

// Tray menu items that update_tray changes, and the close behaviour of "main".
// Touched only on the event loop, so no lock.
struct TrayControls {
  std::string track = "track", toggle = "toggle", favorite = "favorite", previous = "previous", next = "next";
  bool hide_on_close = false;
};

// Everything setup_app registers; lives until the process ends.
struct AppState {
  std::unique_ptr<Services> services;
  Transport transport;
  discord::DiscordRpc discord;
  TrayControls tray;
};

AppState& app_state();

inline constexpr const char* kMainLabel = "main";

// A second start's argument that carries a sign-in link back to the page.
bool is_login_link(std::string_view arg);

Result<void> setup_app();
void on_tray_menu(const std::string& id);
void on_tray_icon_activated();
void show_main_window(std::uint32_t timestamp = 0);
// Hides "main" to the tray, or minimises it while no tray host could bring it back.
void hide_main_window();
// A page's own request to hide its window.
void on_hide_requested(const std::string& label);
// The main window's page learns whether anybody can see it, to rest its animations.
void on_window_seen(const std::string& label, bool seen);
void on_tray_host_changed(bool present);
// True when the close request must be cancelled: the window hides, or the
// client ends by quit_app.
bool on_main_window_close_requested(const std::string& label);
// Ends the client with status 0 once the main page has written what it holds
// back, or has not answered in time; the window goes at once. Later calls do
// nothing.
void quit_app();
void on_window_destroyed(const std::string& label);
void on_second_instance(const platform::Handover& handover);

}  // namespace vl::shell
