#pragma once
#include "gui.h"

namespace vl::platform {

// The application's icon: a dark rounded square with a white mark.
Icon draw_app_icon(int size);

}  // namespace vl::platform
