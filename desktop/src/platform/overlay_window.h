#pragma once
#include <optional>
#include <string>

#include "vl/result.h"

namespace vl::platform {

// A monitor's size in logical pixels (physical pixels over its scale factor).
struct ScreenSize {
  double width = 0;
  double height = 0;
};

// The primary monitor; on X11 the first one when none is flagged primary.
// Nothing when the display has no monitor at all.
std::optional<ScreenSize> primary_monitor();

// The floating card window: the embedded page on the app's origin and web
// context, transparent, undecorated, kept above, off the taskbar and pager,
// fixed in size, shown at once without taking the focus.
struct OverlayConfig {
  std::string label;
  std::string title;
  std::string page;
  double x = 0, y = 0;  // logical pixels from the primary monitor's top-left corner
  double width = 0, height = 0;
};
Result<void> open_overlay_window(const OverlayConfig& config);

// Destroys the window of that label at once, without a close request.
void destroy_window(const std::string& label);

}  // namespace vl::platform
