/*
 * Pins down which addresses the link policy admits and how a host setting is split, using links
 * run through the real URL parser.
 */
#include "main/link_policy.h"

#include <gtest/gtest.h>

namespace {

TEST(LinkPolicy, HttpsOnListedHostsOrUnderListedDomains) {
  const vl::shell::LinkPolicy policy{{"www.example.com", "music.example.org"}, {"band.test"}};
  const std::pair<const char*, bool> cases[] = {
      {"https://www.example.com/a", true},      {"HTTPS://WWW.EXAMPLE.COM:443/a", true},
      {"https://example.com/", false},          {"https://x.www.example.com/", false},
      {"https://www.example.com./", false},     {"https://band.test/", true},
      {"https://a.b.band.test/", true},         {"https://evilband.test/", false},
      {"https://band.test.evil/", false},       {"http://www.example.com/", false},
      {"https://www.example.com:8443/", false}, {"https://u@www.example.com/", false},
      {"https://:p@www.example.com/", false},   {"wss://www.example.com/", false},
  };
  for (auto [link, allowed] : cases) EXPECT_EQ(policy.allows(vl::parse_url(link).value()), allowed) << link;
  // An empty domain setting admits nothing, not every host ending in a dot.
  EXPECT_FALSE((vl::shell::LinkPolicy{{}, {""}}.allows(vl::parse_url("https://a./").value())));
  // Leading, trailing and repeated blanks or tabs produce no empty entries.
  EXPECT_EQ(vl::shell::host_list("  a.test\tb.test  c.test "),
            (std::vector<std::string>{"a.test", "b.test", "c.test"}));
}

}  // namespace
