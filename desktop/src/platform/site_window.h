#pragma once
#include <string>

#include "platform/top_navigation.h"
#include "vl/result.h"

namespace vl::platform {

// A window showing an outside site: no page channel, the runtime's default
// web context, and top-level navigations of its page only where the filter
// allows. An open window of that label is sent to the url instead, leaves the
// minimised state and takes the focus, keeping its size, place and title.
Result<void> open_site_window(const std::string& label, const std::string& title, const std::string& url, int width,
                              int height, NavigationFilter filter);

}  // namespace vl::platform
