/*
 * Derives the tray's labels and switches from the player's state, then applies them to the native
 * tray, and brings the main window forward on request. The derivation touches no window system, so
 * it can be tested alone; the command does the applying and stores the close behaviour in the
 * shared tray controls.
 */
#include "main/commands/tray_window.h"

#include "main/app.h"
#include "platform/tray.h"
#include "vl/utf8.h"

namespace vl::shell {
namespace {

constexpr std::size_t kTrayTitleChars = 105;

}  // namespace

TrayTexts tray_texts(std::string_view title, bool active, bool liked, bool logged, bool hide) {
  TrayTexts t;
  t.hide_on_close = logged && hide;
  // Cut by characters, not bytes, so a Cyrillic title isn't split inside a letter: 105 such
  // letters take 210 bytes.
  t.track = title.empty() ? "Vellomar" : first_chars(title, kTrayTitleChars);
  // Playing wins over the title: active with an empty title still offers the pause.
  t.toggle = active ? "Пауза" : !title.empty() ? "Продолжить" : "Моя волна";
  t.toggle_enabled = logged;
  t.track_items_enabled = !title.empty();
  t.favorite = liked ? "Убрать из любимых" : "В любимые";
  return t;
}

Result<nlohmann::json> cmd_update_tray(const Call& call) {
  const auto& a = call.args;
  auto t = tray_texts(a["title"].get<std::string>(), a["active"], a["liked"], a["logged"], a["hide"]);
  auto& controls = app_state().tray;
  controls.hide_on_close = t.hide_on_close;
  platform::tray_set_text(controls.track, t.track);
  platform::tray_set_text(controls.toggle, t.toggle);
  platform::tray_set_enabled(controls.toggle, t.toggle_enabled);
  platform::tray_set_enabled(controls.favorite, t.track_items_enabled);
  platform::tray_set_enabled(controls.previous, t.track_items_enabled);
  platform::tray_set_enabled(controls.next, t.track_items_enabled);
  platform::tray_set_text(controls.favorite, t.favorite);
  platform::tray_set_tooltip(t.track);
  return nullptr;
}

Result<nlohmann::json> cmd_focus_window(const Call&) {
  show_main_window();
  return nullptr;
}

}  // namespace vl::shell
