/*
 * Checks which proxy strings give client options, when the one-entry cache keeps or replaces its
 * client, and which header values stop a request. No case expects an answer from a server: the
 * proxy cases only build options or clients, and the header cases must fail on the value itself.
 * The cache test is one sequence, where each step relies on the entry the step before left.
 */
#include "catalog/client.h"

#include <gtest/gtest.h>

namespace {

TEST(CatalogClient, SetUpForEachProxyForm) {
  struct Case {
    const char* proxy;
    bool ok;
    vl::http::Proxy::Mode mode;
  };
  // Blanks around a URL are accepted, but "system" must match in case, ftp is refused and a URL
  // needs a host. The refused rows carry a mode only to fill the struct; it is not compared.
  const Case cases[] = {
      {"", true, vl::http::Proxy::Mode::none},
      {"system", true, vl::http::Proxy::Mode::environment},
      {"http://127.0.0.1:3128", true, vl::http::Proxy::Mode::url},
      {" https://proxy.test ", true, vl::http::Proxy::Mode::url},
      {"System", false, {}},
      {"ftp://proxy.test", false, {}},
      {"http://", false, {}},
  };
  for (const auto& c : cases) {
    auto o = vl::catalog::catalog_client_options(c.proxy);
    ASSERT_EQ(bool(o), c.ok) << c.proxy;
    if (!o) continue;
    EXPECT_EQ(o->proxy.mode, c.mode) << c.proxy;
    EXPECT_EQ(o->protocols, "https");
    EXPECT_EQ(o->redirects.follow, 5);
    EXPECT_TRUE(o->redirects.fail_beyond);
    EXPECT_EQ(o->head, std::chrono::seconds(14));
    EXPECT_EQ(o->read, std::chrono::seconds(14));
    EXPECT_EQ(o->exchange.count(), 0) << "no limit on a whole exchange, so streams may run long";
    EXPECT_TRUE(o->user_agent.empty());
    EXPECT_FALSE(o->decode_bodies);
  }
}

TEST(CatalogClient, OneCachedClientPerProxyString) {
  vl::catalog::ClientCache cache(std::nullopt);
  auto direct = vl::catalog::catalog_client(cache, "");
  ASSERT_TRUE(direct);
  // Equality of shared pointers compares addresses, so this holds only for the very same client
  // object. Holding direct also keeps its address from being reused by a later client.
  EXPECT_EQ(vl::catalog::catalog_client(cache, "").value(), *direct) << "the same string builds nothing";
  auto system = vl::catalog::catalog_client(cache, "system");
  ASSERT_TRUE(system);
  EXPECT_NE(*system, *direct);
  auto proxy = vl::catalog::catalog_client(cache, "http://127.0.0.1:3128");
  // This replaces the entry without the slash, so the slash client is the cached one from here on.
  auto slash = vl::catalog::catalog_client(cache, "http://127.0.0.1:3128/");
  ASSERT_TRUE(proxy && slash);
  EXPECT_NE(*proxy, *slash) << "any change of the text, even a trailing /, is another client";

  EXPECT_FALSE(vl::catalog::catalog_client(cache, "ftp://x"));
  EXPECT_EQ(vl::catalog::catalog_client(cache, "http://127.0.0.1:3128/").value(), *slash)
      << "a refused string leaves the cache as it was";

  cache.poison();
  // The first string would need a new client and the second is the cached one, so a broken cache
  // must fail both ways.
  for (const char* p : {"", "http://127.0.0.1:3128/"}) {
    auto broken = vl::catalog::catalog_client(cache, p);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().text, "transport");
  }
}

TEST(CatalogClient, RefusesHeaderValuesThatWouldSplitTheRequest) {
  auto client = vl::catalog::catalog_client_options("");
  ASSERT_TRUE(client);
  vl::http::Client c(*client);
  // The length 3 keeps the zero byte inside the string; without it the text would end at "a", a
  // valid value.
  const std::string values[] = {"a\r\nX-Evil: 1", "a\nb", std::string("a\0b", 3), "a\x7f"};
  for (const auto& value : values) {
    vl::catalog::OutboundRequest r;
    r.url = "https://127.0.0.1:1/x";
    r.headers = {{"Authorization", value}};
    auto a = vl::catalog::exchange(c, r);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().text, "invalid header value");
    auto s = vl::catalog::open_exchange(c, r);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text, "invalid header value");
  }
}

}  // namespace
