#pragma once
// The navigation hook of web views that show outside sites: only the page's
// own (top-level) navigations are put to the filter; its frames load as
// they please.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace vl::platform {

using NavigationFilter = std::function<bool(const std::string& uri)>;

// The view keeps the filter for its life. Refused navigations end silently
// and leave the page as it was.
void filter_top_navigations(WebKitWebView* view, NavigationFilter filter);

}  // namespace vl::platform
