/*
 * Checks how a request target, its headers and the shared cells become a CatalogRequest, then what
 * the route and source tables hold. The request tests build a state with state_with() and pass
 * targets through read(), which calls read_request() without a server. The last two tests ask
 * find_route(), run_route() and the source list directly, so a renamed route, a reordered source
 * or a changed failure answer shows up here.
 */
#include "catalog/worker.h"

#include <gtest/gtest.h>

#include "catalog/routes.h"
#include "catalog/source.h"

namespace {

// The prefix is "/dev" in every state made here, so targets need it to reach a route. The cells
// are held by shared pointers, so a test can still change or poison them through the returned
// copy.
vl::catalog::WorkerState state_with(const std::string& transport, const std::string& proxy) {
  vl::catalog::WorkerState s{"/dev", vl::new_catalog_state(), std::make_shared<vl::catalog::ClientCache>(std::nullopt)};
  s.cells.transport_url->set(transport);
  s.cells.proxy_setting->set(proxy);
  return s;
}

// value() throws when the target makes no address, so a target meant to fail has to go to
// read_request() itself.
vl::catalog::CatalogRequest read(const vl::catalog::WorkerState& s, const std::string& target,
                                 vl::http::Headers headers = {}) {
  vl::http::Request req;
  req.target = target;
  req.headers = std::move(headers);
  return vl::catalog::read_request(s, req).value();
}

TEST(CatalogWorker, PathAndParameters) {
  auto s = state_with("", "");
  struct Case {
    const char* target;
    const char* path;
    const char* q;
    const char* src;
  };
  // The prefix is compared as bytes, not as a whole segment, so "/devices" leaves "ices". Dots and
  // backslashes are resolved before that: "/x/../dev/%2e/now" leaves "/now". Of repeated
  // parameters the last wins, and names keep their case: "q=a&q=b&Q=c" gives "b". A broken escape
  // such as "%zz" stays as text.
  const Case cases[] = {
      {"/dev/search?q=a&src=dz", "/search", "a", "dz"},
      {"/search?q=a", "", "a", ""},
      {"/dev", "", "", ""},
      {"/devices", "ices", "", ""},
      {"/dev/search/", "/search/", "", ""},
      {"/x/../dev/%2e/now", "/now", "", ""},
      {"/dev\\search?q=a", "/search", "a", ""},
      {"/dev/now?q=a&q=b&Q=c", "/now", "b", ""},
      {"/dev/now?q=+&src=%64z#src=x", "/now", " ", "dz"},
      {"/dev/now?q=%FF", "/now", "\xEF\xBF\xBD", ""},
      {"/dev/now?q=\xFF%zz+\xC3\xA9", "/now", "\xEF\xBF\xBD%zz \xC3\xA9", ""},
      {"/dev/n\xFFow", "/n%EF%BF%BDow", "", ""},
  };
  for (const auto& c : cases) {
    auto r = read(s, c.target);
    EXPECT_EQ(r.path, c.path) << c.target;
    EXPECT_EQ(r.q, c.q) << c.target;
    EXPECT_EQ(r.src, c.src) << c.target;
  }
  vl::http::Request bad;
  bad.target = ":x/";
  EXPECT_FALSE(vl::catalog::read_request(s, bad));
}

// The relay needs both a known route and a source that goes through it, each matched exactly.
// "DZ", "dz " and "/dev/artists/" therefore fall back to the setting, as does "dz" under
// "/dev/stream".
TEST(CatalogWorker, ProxyChoice) {
  const std::string relay = "http://127.0.0.1:9";
  auto s = state_with(relay, "system");
  struct Case {
    const char* target;
    const char* proxy;
  };
  const Case cases[] = {
      {"/dev/search?q=a&src=dz", "http://127.0.0.1:9"},
      {"/dev/search?q=a&src=sc", "http://127.0.0.1:9"},
      {"/dev/artists", "http://127.0.0.1:9"},
      {"/dev/artists?src=am", "http://127.0.0.1:9"},
      {"/dev/artists/", "system"},
      {"/dev/search?q=a&src=am", "system"},
      {"/dev/search?q=a&src=DZ", "system"},
      {"/dev/search?q=a&src=dz%20", "system"},
      {"/dev/stream?id=x&src=dz", "system"},
      {"/search?q=a&src=dz", "system"},
      {"/dev/now", "system"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(s, c.target).proxy, c.proxy) << c.target;

  EXPECT_EQ(read(state_with("", "http://p:3128"), "/dev/search?src=dz").proxy, "http://p:3128");
  auto broken = state_with(relay, "system");
  // A poisoned cell reads as empty: without the relay the setting is used, and once that is
  // poisoned too the proxy string is "".
  broken.cells.transport_url->poison();
  EXPECT_EQ(read(broken, "/dev/search?src=dz").proxy, "system");
  broken.cells.proxy_setting->poison();
  EXPECT_EQ(read(broken, "/dev/search?src=dz").proxy, "");
}

TEST(CatalogWorker, OnlyTheFirstRangeHeaderAndOnlyOneRange) {
  auto s = state_with("", "");
  struct Case {
    vl::http::Headers headers;
    std::optional<std::string> range;
  };
  // "bytes=" and 53 digits make 59 bytes, the longest value kept; 54 make 60 and are dropped. The
  // first Range header settles the matter even when it is unusable, so a good second one is not
  // tried.
  const Case cases[] = {
      {{{"Range", "bytes=0-"}}, "bytes=0-"},
      {{{"range", "bytes="}}, "bytes="},
      {{{"RANGE", "bytes=" + std::string(53, '1')}}, "bytes=" + std::string(53, '1')},
      {{{"Range", "bytes=" + std::string(54, '1')}}, std::nullopt},
      {{{"Range", "bytes=0-1,5-6"}}, std::nullopt},
      {{{"Range", "Bytes=0-"}}, std::nullopt},
      {{{"Range", "items=0-9"}}, std::nullopt},
      {{{"Range", "bytes"}}, std::nullopt},
      {{{"Range", "bytes=0-1,2"}, {"Range", "bytes=0-"}}, std::nullopt},
      {{{"Accept", "*/*"}, {"Range", "bytes=5-"}, {"Range", "bytes=0-"}}, "bytes=5-"},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read(s, "/dev/stream", c.headers).range, c.range);
}

TEST(CatalogRoutes, TableAndFailuresInsideARoute) {
  for (const char* path : {"/search", "/artists", "/stream", "/obs", "/now"})
    EXPECT_NE(vl::catalog::find_route(path), nullptr) << path;
  // "ices" is what "/devices" leaves after the prefix is cut; having no route, it ends as a 404.
  for (const char* path : {"", "/", "/Search", "/now/", "ices"})
    EXPECT_EQ(vl::catalog::find_route(path), nullptr) << path;
  // Only the answers made from memory may run on the I/O thread; the stream writes its own.
  for (const char* path : {"/search", "/artists", "/stream", "/obs", "/now"}) {
    const auto* route = vl::catalog::find_route(path);
    EXPECT_EQ(route->quick, path == std::string("/obs") || path == std::string("/now")) << path;
    EXPECT_EQ(route->stream != nullptr, path == std::string("/stream")) << path;
  }

  auto s = state_with("", "");
  vl::catalog::CatalogRequest request;
  // Both fail before an Answer exists: one throws bad_alloc, the other a parse error from the
  // unclosed "{". run_route() has to turn either into an empty 502.
  const vl::catalog::Route failing[] = {
      [](const vl::catalog::CatalogRequest&, const vl::catalog::WorkerState&) -> vl::catalog::Answer {
        throw std::bad_alloc();
      },
      [](const vl::catalog::CatalogRequest&, const vl::catalog::WorkerState&) -> vl::catalog::Answer {
        return {200, "application/json", nlohmann::json::parse("{").dump()};
      },
  };
  for (auto route : failing) {
    auto a = vl::catalog::run_route(route, request, s);
    EXPECT_EQ(a.status, 502);
    EXPECT_EQ(a.content_type, "text/plain");
    EXPECT_EQ(a.body, "");
  }
  // Pins the exact size of the body, so an edit that changes its length must change this number
  // too.
  EXPECT_EQ(vl::catalog::run_route(vl::catalog::route_obs, request, s).body.size(), 649u);
}

TEST(CatalogSources, TableInMergeOrder) {
  std::vector<std::string> codes;
  for (const auto* source : vl::catalog::catalog_sources()) codes.emplace_back(source->code());
  // Compares the whole list, so adding, dropping or moving a source fails here.
  EXPECT_EQ(codes, (std::vector<std::string>{"dz", "ym", "am", "yt", "ytm", "ia", "sc", "sp"}));
  for (const char* code : {"", "DZ", "dz ", "x"}) EXPECT_EQ(vl::catalog::find_source(code), nullptr) << code;
}

}  // namespace
