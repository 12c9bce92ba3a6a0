#pragma once
#include <optional>
#include <string>

namespace vl::platform {

// The proxy the desktop's settings (or the environment, where the desktop has
// none) choose for url, through GIO's proxy resolver: a proxy URL for
// libcurl, the empty text for a direct connection, or nothing when the
// resolver fails or names no proxy libcurl can use.
std::optional<std::string> desktop_proxy_for(const std::string& url);

// Makes the outbound client's "system" proxy follow desktop_proxy_for.
void use_desktop_proxy();

}  // namespace vl::platform
