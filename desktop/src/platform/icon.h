#pragma once
#include <string>

#include "platform/gui.h"

namespace vl::platform {

// The application's icon: a dark rounded square with a white mark.
Icon draw_app_icon(int size);
// Writes the icon as a PNG file; false when that fails.
bool write_icon_png(const Icon& icon, const std::string& path);

}  // namespace vl::platform
