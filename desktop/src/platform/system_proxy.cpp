/*
 * Asks GIO which proxy the desktop uses for a URL and restates the answer in the form libcurl
 * takes. use_desktop_proxy installs that lookup in the HTTP client.
 */
#include "platform/system_proxy.h"

#include <gio/gio.h>

#include <string_view>

#include "vl/http/client.h"

namespace vl::platform {
namespace {

// GIO's proxy URIs in libcurl's words. Its SOCKS proxies are handed host
// names, which libcurl's "socks5h" does too.
std::optional<std::string> curl_proxy(std::string_view uri) {
  if (uri == "direct://") return std::string();
  struct Scheme {
    std::string_view gio, curl;
  };
  static constexpr Scheme kSchemes[] = {{"http", "http"},      {"https", "https"},     {"socks", "socks5h"},
                                        {"socks5", "socks5h"}, {"socks4a", "socks4a"}, {"socks4", "socks4"}};
  auto colon = uri.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  for (const auto& s : kSchemes)
    if (uri.substr(0, colon) == s.gio) return std::string(s.curl) + std::string(uri.substr(colon));
  return std::nullopt;
}

}  // namespace

std::optional<std::string> desktop_proxy_for(const std::string& url) {
  GProxyResolver* resolver = g_proxy_resolver_get_default();
  if (!resolver) return std::nullopt;
  GError* error = nullptr;
  gchar** proxies = g_proxy_resolver_lookup(resolver, url.c_str(), nullptr, &error);
  if (!proxies) {
    g_clear_error(&error);
    return std::nullopt;
  }
  std::optional<std::string> out;
  // The first entry libcurl can use wins. A direct entry gives an empty string, which still counts
  // as a value and so ends the search.
  for (gchar** p = proxies; *p && !out; ++p) out = curl_proxy(*p);
  g_strfreev(proxies);
  return out;
}

void use_desktop_proxy() { http::set_system_proxy_resolver(&desktop_proxy_for); }

}  // namespace vl::platform
