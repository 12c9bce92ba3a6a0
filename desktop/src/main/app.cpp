#include "main/app.h"

#include <nlohmann/json.hpp>

#include "main/api_base.h"
#include "platform/gui.h"
#include "platform/icon.h"
#include "platform/main_window.h"
#include "platform/page_channel.h"
#include "platform/tray.h"

namespace vl::shell {
namespace {

constexpr std::string_view kLoginPrefix = "vellomar://login?";
constexpr std::size_t kLoginLinkLimit = 160;
constexpr int kIconSize = 64;
// How long an ending client waits for its page to write what it holds back
// for a moment; a page that has not answered by then is not waited for.
constexpr unsigned kQuitWaitMs = 2000;

std::string json_string(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The time stamp in a startup notification id ("..._TIME<ms>"), for focus rules.
std::uint32_t startup_time(const std::string& id) {
  auto pos = id.rfind("_TIME");
  if (pos == std::string::npos) return 0;
  std::uint64_t v = 0;
  for (std::size_t i = pos + 5; i < id.size() && id[i] >= '0' && id[i] <= '9'; ++i)
    v = (v * 10 + (id[i] - '0')) & 0xffffffffu;
  return std::uint32_t(v);
}

}  // namespace

AppState& app_state() {
  static AppState state;
  return state;
}

bool is_login_link(std::string_view arg) {
  return arg.size() < kLoginLinkLimit && arg.substr(0, kLoginPrefix.size()) == kLoginPrefix;
}

Result<void> setup_app() {
  auto services = resolve_api_base();
  if (!services) return std::unexpected(services.error());
  auto& state = app_state();
  state.services = std::move(*services);

  // Menu top to bottom; every item starts disabled but the last two.
  std::vector<platform::TrayEntry> entries = {
      {"track", "Vellomar", false},          {"previous", "Предыдущий трек", false},
      {"toggle", "Моя волна", false},        {"next", "Следующий трек", false},
      {"favorite", "В любимые", false},      {"", "", false},
      {"restore", "Открыть Vellomar", true}, {"quit", "Выйти", true},
  };
  state.tray = TrayControls{};
  if (!platform::has_default_icon()) return fail("Icon");
  auto tray = platform::create_tray("player", "Vellomar", entries, platform::draw_app_icon(kIconSize),
                                    {on_tray_menu, on_tray_icon_activated, on_tray_host_changed});
  if (!tray) return std::unexpected(tray.error());
  return {};
}

void on_tray_menu(const std::string& id) {
  if (id == "restore") {
    show_main_window();
  } else if (id == "quit") {
    quit_app();
  } else {
    platform::emit(kMainLabel, "tray-action", json_string(id));
  }
}

void on_tray_icon_activated() { show_main_window(); }

void show_main_window(std::uint32_t timestamp) { platform::present_window(kMainLabel, timestamp); }

void hide_main_window() {
  if (platform::tray_host_present())
    platform::hide_window(kMainLabel);
  else
    platform::minimize_window(kMainLabel);
}

void on_hide_requested(const std::string& label) {
  if (label == kMainLabel)
    hide_main_window();
  else
    platform::hide_window(label);
}

void on_window_seen(const std::string& label, bool seen) {
  if (label == kMainLabel) platform::emit(kMainLabel, "window-visible", seen ? "true" : "false");
}

void on_tray_host_changed(bool present) {
  // The host that could have brought a hidden window back has left.
  if (!present && platform::window_exists(kMainLabel) && !platform::window_visible(kMainLabel))
    platform::minimize_window(kMainLabel);
}

bool on_main_window_close_requested(const std::string& label) {
  if (label != kMainLabel) return false;
  if (app_state().tray.hide_on_close)
    hide_main_window();
  else
    quit_app();
  return true;
}

void quit_app() {
  static bool quitting = false;
  if (quitting) return;
  quitting = true;
  platform::hide_window(kMainLabel);
  // A tray action chosen just before reaches the page first, then the page is
  // asked to write what it still holds back (a large library's copy waits for
  // a frame, which a hidden window never draws).
  platform::after_pending(
      [] { platform::emit_and_wait(kMainLabel, "quit", "null", kQuitWaitMs, [] { platform::exit_now(0); }); });
}

void on_window_destroyed(const std::string& label) {
  if (label == kMainLabel) platform::exit_now(0);
}

void on_second_instance(const platform::Handover& handover) {
  show_main_window(startup_time(handover.startup_id));
  for (const auto& arg : handover.args)
    if (is_login_link(arg)) platform::emit(kMainLabel, "login-return", json_string(arg));
}

}  // namespace vl::shell
