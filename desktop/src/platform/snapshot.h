#pragma once
#include <string>

namespace vl::platform {

// Writes a PNG of what the window's page shows, a moment after the call.
void snapshot(const std::string& label, const std::string& png_path);

}  // namespace vl::platform
