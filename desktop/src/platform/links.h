#pragma once
#include <string>

#include "vl/result.h"

namespace vl::platform {

// Hands an https link to the user's default browser; the error is the opener's own text.
Result<void> open_in_browser(const std::string& url);

// Makes this program the user's handler of "vellomar:" links: a desktop
// entry in the applications folder and the default in mimeapps.list.
Result<void> register_url_scheme(const std::string& program);

}  // namespace vl::platform
