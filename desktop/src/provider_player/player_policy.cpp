/*
 * Assigns a URL to a platform by comparing its host, whole and exact, with a small table built
 * from the first two relay domains. The navigation filter parses its target, runs it through the
 * same check and then compares keys, so opening and navigating follow one rule.
 */
#include "provider_player/player_policy.h"

#include <array>

#include "relay/settings.h"

namespace vl::player {
namespace {

struct PlatformHosts {
  std::string_view key;
  std::array<std::string, 4> hosts;  // an empty entry matches nothing
};

const std::array<PlatformHosts, 2>& platforms() {
  // Built once, on the first call. The hosts own their text, but each key is a view into what
  // relay_domains returned, so that text has to stay alive.
  static const std::array<PlatformHosts, 2> table = [] {
    auto domains = relay::relay_domains();
    std::string d(domains.size() > 0 ? domains[0] : ""), s(domains.size() > 1 ? domains[1] : "");
    // "account." belongs to Deezer alone, "m." and "secure." to SoundCloud alone.
    return std::array<PlatformHosts, 2>{
        PlatformHosts{domains.size() > 0 ? domains[0] : "", {d, "www." + d, "account." + d, ""}},
        PlatformHosts{domains.size() > 1 ? domains[1] : "", {s, "m." + s, "www." + s, "secure." + s}},
    };
  }();
  return table;
}

}  // namespace

std::string_view deezer_key() { return platforms()[0].key; }
std::string_view soundcloud_key() { return platforms()[1].key; }

std::optional<std::string_view> provider_of_url(const Url& url) {
  if (url.scheme != "https" || url.port || !url.username.empty() || !url.password.empty() || !url.host)
    return std::nullopt;
  for (const auto& p : platforms())
    for (const auto& h : p.hosts)
      if (!h.empty() && !p.key.empty() && *url.host == h) return p.key;
  return std::nullopt;
}

bool player_navigation_filter(std::string_view key, std::string_view target) {
  auto url = parse_url(target);
  if (!url) return false;
  auto found = provider_of_url(*url);
  return found && *found == key;
}

}  // namespace vl::player
