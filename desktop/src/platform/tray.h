#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/gui.h"
#include "vl/result.h"

namespace vl::platform {

struct TrayEntry {
  std::string id;  // empty for a separator
  std::string text;
  bool enabled = true;
};

struct TrayHandlers {
  std::function<void(const std::string& id)> menu_chosen;
  // A primary click on the icon (the button has come up).
  std::function<void()> activated;
  // A tray host (a status-notifier watcher) came onto the session bus or left it.
  std::function<void(bool present)> host_changed;
};

// A status-notifier tray icon on the session bus with its menu.
Result<void> create_tray(const std::string& id, const std::string& tooltip, const std::vector<TrayEntry>& entries,
                         const Icon& icon, TrayHandlers handlers);
bool tray_exists();
// Whether a tray host is on the session bus to show the icon, so that a hidden
// window can be brought back through it.
bool tray_host_present();
void tray_set_text(const std::string& id, const std::string& text);
void tray_set_enabled(const std::string& id, bool enabled);
void tray_set_tooltip(const std::string& text);

}  // namespace vl::platform
