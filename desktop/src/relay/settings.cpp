/*
 * Turns the relay's build settings into checked values: an endpoint split into host, port and
 * path, and a space-separated list cut into domains. Both getters compute their result once, on
 * the first call, and then hand out the same static object.
 */
#include "relay/settings.h"

#include <string>
#include <vector>

#include "vl/settings.h"
#include "vl/url.h"

namespace vl::relay {

Result<RelayConfig> relay_config_from_endpoint(std::string_view endpoint, std::string_view ca_file) {
  auto url = parse_url(endpoint);
  if (!url) return std::unexpected(url.error());
  // RelayConfig has no place for these parts, and opening_request appends its own "?host=" to the
  // path.
  if (url->scheme != "wss" || !url->host || url->host->empty() || !url->username.empty() || !url->password.empty() ||
      url->query || url->fragment)
    return fail("the relay needs a wss address without user, query or fragment");
  return RelayConfig{*url->host, url->port.value_or(443), url->pathname(), std::string(ca_file)};
}

const std::optional<RelayConfig>& relay_config() {
  static const std::optional<RelayConfig> config = [] {
    auto c = relay_config_from_endpoint(settings::relay_endpoint(), settings::outbound_ca_file());
    // The reason for a bad address is dropped here; callers see only that there is no relay.
    return c ? std::optional<RelayConfig>(std::move(*c)) : std::nullopt;
  }();
  return config;
}

std::span<const std::string_view> relay_domains() {
  // The setting's text lives as long as the program, so the views into it do too.
  static const std::vector<std::string_view> list = [] {
    std::vector<std::string_view> out;
    std::string_view s = settings::relay_domains();
    while (!s.empty()) {
      // Skips runs of spaces, so "a.com  b.net " gives two entries and no empty one.
      std::size_t start = s.find_first_not_of(' ');
      if (start == std::string_view::npos) break;
      s.remove_prefix(start);
      std::size_t end = s.find(' ');
      out.push_back(s.substr(0, end));
      s.remove_prefix(end == std::string_view::npos ? s.size() : end);
    }
    return out;
  }();
  return list;
}

}  // namespace vl::relay
