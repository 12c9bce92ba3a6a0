#pragma once
#include <functional>
#include <string>
#include <vector>

#include "gui.h"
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
};

// A status-notifier tray icon on the session bus with its menu.
Result<void> create_tray(const std::string& id, const std::string& tooltip, const std::vector<TrayEntry>& entries,
                         const Icon& icon, TrayHandlers handlers);
bool tray_exists();
void tray_set_text(const std::string& id, const std::string& text);
void tray_set_enabled(const std::string& id, bool enabled);
void tray_set_tooltip(const std::string& text);

}  // namespace vl::platform
