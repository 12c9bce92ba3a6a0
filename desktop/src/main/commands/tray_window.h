#pragma once
// The tray and window commands.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "main/bridge.h"

namespace vl::shell {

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

}  // namespace vl::shell
