#pragma once
#include <cstdint>
#include <string>

#include "vl/result.h"

namespace vl::platform {

// A window that shows an embedded page and offers it the page channel.
struct WindowConfig {
  std::string label;
  std::string title;
  std::string page;  // path in the asset table, e.g. "/index.html"
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool decorated = true;
  bool centered = true;
  std::uint32_t background = 0xffffff;  // 0xRRGGBB, opaque
};

Result<void> create_window(const WindowConfig& config);
bool window_exists(const std::string& label);
// Show, leave the minimised state and take the focus.
void present_window(const std::string& label, std::uint32_t timestamp = 0);
void hide_window(const std::string& label);
// Minimises the window; a hidden one comes back minimised.
void minimize_window(const std::string& label);
bool window_visible(const std::string& label);

}  // namespace vl::platform
