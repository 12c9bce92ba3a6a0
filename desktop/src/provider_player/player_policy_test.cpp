/*
 * Pins down which links belong to a platform and where an open player may navigate. The expected
 * names are written out, so the tests rely on the first two relay domains being deezer.com and
 * soundcloud.com, in that order.
 */
#include "provider_player/player_policy.h"

#include <gtest/gtest.h>

namespace {

using vl::player::player_navigation_filter;

// What provider_of_url makes of a link: "deezer.com", "soundcloud.com", "-"
// for no platform, or "parse" when the link is no URL at all.
std::string platform_of(std::string_view link) {
  // A link that does not parse and one that parses but is turned down get different answers, so a
  // row also shows which step refused it.
  auto url = vl::parse_url(link);
  if (!url) return "parse";
  auto key = vl::player::provider_of_url(*url);
  return key ? std::string(*key) : "-";
}

TEST(PlayerPolicy, PlatformOfLinks) {
  // The accepted rows include odd spellings that the parser evens out first: port 0443 is the
  // default 443 and drops out, %64 is "d", the three-byte sequences are full-width "w" letters,
  // tab and newline vanish, and ":@" leaves user name and password empty. Among the refused,
  // "soundcloud.com." with its final dot is another host, and "account." and "m." each fail on the
  // platform that does not use them.
  const std::pair<std::string_view, std::string> cases[] = {
      {"https://deezer.com/x", "deezer.com"},
      {"https://www.deezer.com/track/1", "deezer.com"},
      {"https://account.deezer.com/login", "deezer.com"},
      {"https://soundcloud.com/a", "soundcloud.com"},
      {"https://m.soundcloud.com/a", "soundcloud.com"},
      {"https://www.soundcloud.com/a", "soundcloud.com"},
      {"https://secure.soundcloud.com/a", "soundcloud.com"},
      {"https://SOUNDCLOUD.COM:0443/", "soundcloud.com"},
      {"HTTPS://Www.Deezer.com:443/x", "deezer.com"},
      {"https://www.%64eezer.com/", "deezer.com"},
      {"https://\xef\xbd\x97\xef\xbd\x97\xef\xbd\x97.deezer.com/", "deezer.com"},
      {"https://www.deezer.com\t/x\n", "deezer.com"},
      {"https://:@soundcloud.com/", "soundcloud.com"},
      {"https://user@soundcloud.com/", "-"},
      {"https://:pw@soundcloud.com/", "-"},
      {"https://soundcloud.com./", "-"},
      {"https://1.2.3.4/", "-"},
      {"https://account.soundcloud.com/", "-"},
      {"https://m.deezer.com/", "-"},
      {"https://api.deezer.com/", "-"},
      {"https://a.www.deezer.com/", "-"},
      {"https://www.deezer.com:8443/", "-"},
      {"http://www.deezer.com/", "-"},
      {"https://dzcdn.net/", "-"},
      {"https://999.1.1.1/", "parse"},
      {"https://soundcloud.com:443x/", "parse"},
      {"music.apple.com/search", "parse"},
      {"", "parse"},
  };
  for (const auto& [link, want] : cases) EXPECT_EQ(platform_of(link), want) << link;
}

TEST(PlayerPolicy, NavigationsStayOnThePlatform) {
  const std::string d = "deezer.com";
  for (const char* allowed :
       {"https://www.deezer.com/us/album/1", "https://account.deezer.com/login", "https://deezer.com/"})
    EXPECT_TRUE(player_navigation_filter(d, allowed)) << allowed;
  // The first address is a valid player page, but of the other platform. The blob address names an
  // allowed site inside, yet its own scheme is not https. "nonsense" already fails to parse.
  for (const char* refused :
       {"https://soundcloud.com/", "https://api.deezer.com/", "https://a.www.deezer.com/", "https://deezer.com./",
        "https://127.0.0.1/", "http://www.deezer.com/", "about:blank", "data:text/html,x",
        "blob:https://www.deezer.com/0b6c", "https://u@www.deezer.com/", "https://www.deezer.com:8443/", "nonsense"})
    EXPECT_FALSE(player_navigation_filter(d, refused)) << refused;
  // The same rule from the other side, so a filter that knew only one platform would fail here.
  EXPECT_TRUE(player_navigation_filter("soundcloud.com", "https://secure.soundcloud.com/connect"));
  EXPECT_FALSE(player_navigation_filter("soundcloud.com", "https://www.deezer.com/"));
}

}  // namespace
