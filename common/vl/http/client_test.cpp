/*
 * Drives the client against loopback servers and checks both the answer and what the servers saw.
 * Redirects, limits and proxies are tried through tables whose case names are printed on failure.
 * A server outlives the cases of its test, so its log grows and counts are taken as differences.
 * Some failures are compared by their exact error text, which ties these tests to the wording the
 * client passes on.
 */
#include "vl/http/client.h"

#include <gtest/gtest.h>

#include "vl/http/client_fakes.h"

namespace {

using namespace std::chrono_literals;
using vl::http::Client;
using vl::http::ClientOptions;
using vl::http::ClientRequest;
using vl::http::Proxy;
using namespace vl::http::testing;

// Request counts show where following stopped. With a limit of 5, /r/6 is asked for as /r/6 down
// to /r/1, six requests, and the redirect that /r/1 returns is the sixth, which fails the
// exchange. With a limit of 3, /r/4 ends after four requests and the redirect from /r/1 is handed
// back as the answer.
TEST(Client, FollowsAndRefusesRedirectsByRule) {
  Origin tls(true), plain(false);
  struct Case {
    const char* name;
    vl::http::RedirectRule rule;
    std::string protocols;
    std::string method, target;
    long status;  // 0: the exchange fails
    std::string body;
    std::size_t requests;  // seen by the TLS origin
  } cases[] = {
      {"five followed", {5}, "https", "GET", "/r/5", 200, "end", 6},
      {"a sixth fails", {5, false, false, true}, "https", "GET", "/r/6", 0, "", 6},
      {"beyond the limit is the answer", {3}, "https", "GET", "/r/4", 302, "moved", 4},
      {"never followed", {0}, "https", "GET", "/r/1", 302, "moved", 1},
      {"not to http when https only", {5, true}, "http,https", "GET", "/to?" + plain.base() + "/ok", 302, "moved", 1},
      {"to http when allowed", {5}, "http,https", "GET", "/to?" + plain.base() + "/ok", 200, "hello", 1},
      {"not to another host",
       {5, false, true},
       "https",
       "GET",
       "/to?" + tls.base("localhost") + "/ok",
       302,
       "moved",
       1},
      {"to another host when allowed", {5}, "https", "GET", "/to?" + tls.base("localhost") + "/ok", 200, "hello", 2},
      {"303 turns a POST into a GET", {5}, "https", "POST", "/303", 200, "GET ", 2},
  };
  // The log of the TLS origin is never cleared, so each case counts only what was added since the
  // one before.
  std::size_t before = 0;
  for (const auto& c : cases) {
    ClientOptions o = options_for_tests();
    o.redirects = c.rule;
    o.protocols = c.protocols;
    Client client(o);
    ClientRequest r;
    r.method = c.method;
    r.url = tls.base() + c.target;
    // The 303 leads to /echo, which returns the method, a blank and the body. "GET " therefore
    // shows that the method changed and that the body was not sent again.
    if (c.method == "POST") {
      r.body = "a=1";
      r.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    }
    auto a = client.send(r);
    if (c.status == 0) {
      // ASSERT, not EXPECT, because the error may be read only from a failed result.
      ASSERT_FALSE(a) << c.name;
      EXPECT_EQ(a.error().text, "Number of redirects hit maximum amount") << c.name;
    } else {
      ASSERT_TRUE(a) << c.name << ": " << a.error().text;
      EXPECT_EQ(a->status, c.status) << c.name;
      EXPECT_EQ(a->body, c.body) << c.name;
    }
    auto seen = tls.seen();
    EXPECT_EQ(seen.size() - before, c.requests) << c.name;
    before = seen.size();
  }
  // The https_only case names the same plain address, so a second request here would mean its rule
  // was not kept.
  EXPECT_EQ(plain.seen().size(), 1u) << "only the case that allows http reaches the plain origin";

  {
    // Later exchanges of one client, on the connection the first left open, follow alike.
    ClientOptions o = options_for_tests();
    o.redirects.follow = 5;
    Client client(o);
    // A single client for the three rounds: limits and counts of one exchange must not carry over
    // to the next.
    for (int i = 0; i < 3; ++i) {
      auto a = client.send(get(tls.base() + "/r/5"));
      ASSERT_TRUE(a) << i << ": " << a.error().text;
      EXPECT_EQ(a->body, "end") << i;
    }
    // A redirect to a scheme the client may not use fails the exchange.
    auto a = client.send(get(tls.base() + "/to?" + plain.base() + "/ok"));
    // Unlike https_only, where the redirect itself is the answer, a scheme missing from protocols
    // is an error. The default allows https alone, and the plain origin's count stays at 1.
    ASSERT_FALSE(a);
    EXPECT_EQ(plain.seen().size(), 1u);
  }

  {
    // Credentials follow a redirect within the origin only: another port,
    // host or scheme gets the other headers but not these.
    Origin other(true);
    // The reference picks the origin whose log is to be checked. The hops differ from the first
    // request in nothing, in the port, in the host name alone, and in scheme and port.
    struct Hop {
      std::string location;
      Origin& to;
      bool credentials;
    } hops[] = {
        {tls.base() + "/ok", tls, true},
        {other.base() + "/ok", other, false},
        {tls.base("localhost") + "/ok", tls, false},
        {plain.base() + "/ok", plain, false},
    };
    ClientOptions o = options_for_tests();
    o.redirects.follow = 5;
    o.protocols = "http,https";
    Client client(o);
    for (const auto& hop : hops) {
      ClientRequest r = get(tls.base() + "/to?" + hop.location);
      // The lower-case "cookie" checks that header names are matched whatever their case; X-Other
      // shows that ordinary headers still travel.
      r.headers = {{"Authorization", "Bearer t"}, {"cookie", "c=1"}, {"X-Other", "y"}};
      auto a = client.send(r);
      ASSERT_TRUE(a) << hop.location << ": " << a.error().text;
      // The origin logs a request before it answers, so the newest entry is the redirected one.
      auto last = hop.to.seen().back();
      EXPECT_EQ(last.target, "/ok") << hop.location;
      // Both credentials or neither: the sum is 2 within the origin and 0 elsewhere, so one of
      // them slipping through gives 1 and fails.
      EXPECT_EQ(last.headers.count("authorization") + last.headers.count("cookie"), hop.credentials ? 2u : 0u)
          << hop.location;
      EXPECT_EQ(last.headers["x-other"], "y") << hop.location;
    }
  }

  // The answer carries the headers of the final response only.
  ClientOptions o = options_for_tests();
  o.redirects.follow = 2;
  auto a = Client(o).send(get(tls.base() + "/r/2"));
  ASSERT_TRUE(a);
  // Both hops of /r/2 carry "X-Tag: hop" and a Location, while the final answer has "final" and no
  // Location, so headers left over from a hop would show.
  EXPECT_EQ(vl::http::find_header(a->headers, "x-tag"), "final");
  EXPECT_TRUE(vl::http::find_header(a->headers, "Location").empty());
}

// Each failing case leaves one short limit of 300 ms, with the others at zero or 20 s, so the
// limit under test is the one that ends it. The last case gives the head and each read a limit but
// the exchange none.
TEST(Client, CapsBodiesAndBoundsTime) {
  Origin tls(true);
  struct Case {
    const char* name;
    std::string target;
    std::size_t cap;
    std::chrono::milliseconds exchange, head, read;
    bool ok;
    std::size_t body;
    bool capped;
  } cases[] = {
      {"under the cap", "/big", 2 << 20, 20s, 0ms, 0ms, true, 1 << 20, false},
      {"cut at the cap", "/big", 1000, 20s, 0ms, 0ms, true, 1000, true},
      {"no head within the exchange", "/hang-head", SIZE_MAX, 300ms, 0ms, 0ms, false, 0, false},
      {"no head in time", "/hang-head", SIZE_MAX, 0ms, 300ms, 0ms, false, 0, false},
      {"a body that stops", "/hang-body", SIZE_MAX, 0ms, 20s, 300ms, false, 0, false},
      {"the body is not bound by the head's limit", "/big", SIZE_MAX, 0ms, 20s, 20s, true, 1 << 20, false},
  };
  for (const auto& c : cases) {
    ClientOptions o;
    o.ca_file = certificate().file;
    o.exchange = c.exchange;
    o.head = c.head;
    o.read = c.read;
    Client client(o);
    auto a = client.send(get(tls.base() + c.target, c.cap));
    // The error text is added only on failure, since a successful result has none to read.
    ASSERT_EQ(bool(a), c.ok) << c.name << (a ? "" : ": " + a.error().text);
    if (!a) {
      // The exchange, head and read limits all report the same text, so a caller cannot tell from
      // it which one ran out.
      EXPECT_EQ(a.error().text, "Timeout was reached") << c.name;
      continue;
    }
    EXPECT_EQ(a->status, 200) << c.name;
    // A cut body has exactly the cap's size: 1000 of the 1048576 bytes. Reaching the cap is a
    // success with capped set, not an error.
    EXPECT_EQ(a->body.size(), c.body) << c.name;
    EXPECT_EQ(a->capped, c.capped) << c.name;
  }
}

TEST(Client, StreamsABodyPieceByPiece) {
  Origin tls(true);
  ClientOptions o;
  o.ca_file = certificate().file;
  o.head = 20s;
  // Long enough for a piece to cross a busy machine within one read.
  o.read = 2s;
  // No exchange limit is set, so only the head and read limits apply. The four pauses of 600 ms
  // add up to 2.4 s, more than the 2 s of one read, and would fail if the limit ran across reads.
  Client client(o);

  // Every read waits for one piece only: the pauses between reads add up to
  // more than one read may take.
  auto s = client.open(get(tls.base() + "/drip"));
  ASSERT_TRUE(s) << s.error().text;
  EXPECT_EQ(s->status(), 200);
  // A chunked answer has no Content-Length, so there is no length to report.
  EXPECT_FALSE(s->length());
  std::string body;
  for (int i = 0; i < Origin::kPieces; ++i) {
    // The pause comes before the release, so the piece cannot have arrived early.
    std::this_thread::sleep_for(600ms);
    tls.release_piece();
    std::string piece;
    // A read may return part of a piece, so the 6 bytes are gathered over as many reads as it
    // takes. An empty string would mean that the body ended too soon.
    while (piece.size() < 6) {
      auto p = s->read();
      ASSERT_TRUE(p) << p.error().text;
      ASSERT_FALSE(p->empty());
      piece += *p;
    }
    body += piece;
  }
  auto end = s->read();
  // The end is a successful read of nothing, which sets it apart from a failed one.
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, "");
  EXPECT_EQ(body, "piece0piece1piece2piece3");

  // A large body arrives whole however the reader paces it, and a stalled one
  // fails the read that waits for it.
  auto big = client.open(get(tls.base() + "/big"));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->length(), 1u << 20);
  std::size_t got = 0;
  for (;;) {
    auto p = big->read();
    ASSERT_TRUE(p) << p.error().text;
    if (p->empty()) break;
    got += p->size();
  }
  EXPECT_EQ(got, 1u << 20);
  auto stalled = client.open(get(tls.base() + "/hang-body"));
  ASSERT_TRUE(stalled);
  auto first = stalled->read();
  ASSERT_TRUE(first);
  // The origin sends the head and these 5 bytes in one write, so they are there for the first
  // read. The next waits out its 2 s for the missing 5 and fails.
  EXPECT_EQ(*first, "12345");
  EXPECT_FALSE(stalled->read());
  EXPECT_FALSE(stalled->read()) << "a failed body stays failed";
}

TEST(Client, CancelledExchangesLetGo) {
  Origin tls(true);
  ClientOptions o;
  o.ca_file = certificate().file;  // no time limit: only the cancel ends these
  Client client(o);
  // The two targets are cancelled at different points: /hang-head while open still waits for the
  // head, /hang-body in a read after the first 5 bytes came.
  for (std::string target : {"/hang-head", "/hang-body"}) {
    auto gone = std::make_shared<std::atomic<bool>>(false);
    ClientRequest r = get(tls.base() + target);
    r.cancel = gone;
    // The flag is set from another thread because this one is blocked inside the client by then.
    std::thread caller([&] {
      std::this_thread::sleep_for(200ms);
      gone->store(true);
    });
    std::string error;
    if (auto s = client.open(r)) {
      for (;;) {
        auto p = s->read();
        if (!p || p->empty()) {
          // "ended" marks a body that finished normally, which must not pass for a cancel.
          error = p ? "ended" : p.error().text;
          break;
        }
      }
    } else {
      error = s.error().text;
    }
    // Joined before anything is checked, as destroying a thread that is still joinable ends the
    // program. That is why the loop above only notes the error instead of asserting.
    caller.join();
    EXPECT_EQ(error, "cancelled") << target;
  }
}

// The proxy's log tells the routes apart, since a direct request and a tunnelled one bring the
// same "hello".
TEST(Client, ReachesOriginsThroughEachProxyForm) {
  Origin tls(true);
  ConnectProxy proxy;
  const std::string origin_port = std::to_string(tls.port());
  struct Case {
    const char* name;
    std::string setting;
    std::map<std::string, std::string> env;
    bool ok;
    bool through_proxy;
  } cases[] = {
      {"none ignores the environment", "", {{"https_proxy", proxy.url()}}, true, false},
      {"system takes the environment", "system", {{"https_proxy", proxy.url()}}, true, true},
      {"system without variables goes direct", "system", {}, true, false},
      {"an explicit proxy for every host", proxy.url(), {{"no_proxy", "127.0.0.1"}}, true, true},
      {"an address with surrounding blanks", " " + proxy.url() + "\n", {}, true, true},
      {"a proxy that refuses fails the request", proxy.url(), {}, false, true},
  };
  for (const auto& c : cases) {
    // Lives for one round of the loop, so the variables are restored before the next case sets its
    // own.
    Environment env(c.env);
    // Only the failing case refuses the origin's port; -1 refuses none.
    proxy.refuse_port(c.ok ? -1 : tls.port());
    auto mode = Proxy::from_setting(c.setting);
    ASSERT_TRUE(mode) << c.name;
    ClientOptions o = options_for_tests();
    o.proxy = *mode;
    std::size_t before = proxy.targets().size();
    // A new client for each case: an idle connection kept from an earlier one could carry the
    // request without a new CONNECT.
    auto a = Client(o).send(get(tls.base() + "/ok"));
    EXPECT_EQ(bool(a), c.ok) << c.name << (a ? "" : ": " + a.error().text);
    if (a) {
      EXPECT_EQ(a->body, "hello") << c.name;
    }
    auto targets = proxy.targets();
    if (c.through_proxy) {
      // Holds for the refused case too, because the proxy logs the target before it refuses.
      ASSERT_EQ(targets.size(), before + 1) << c.name;
      EXPECT_EQ(targets.back(), "CONNECT 127.0.0.1:" + origin_port) << c.name;
    } else {
      EXPECT_EQ(targets.size(), before) << c.name;
    }
  }

  struct Setting {
    const char* text;
    bool ok;
    Proxy::Mode mode;
    const char* url;
  } settings[] = {
      {"", true, Proxy::Mode::none, ""},
      {"system", true, Proxy::Mode::environment, ""},
      {"System", false, Proxy::Mode::none, ""},  // read as a URL, and not one
      {"http://127.0.0.1:8080", true, Proxy::Mode::url, "http://127.0.0.1:8080/"},
      {"https://proxy.example/", true, Proxy::Mode::url, "https://proxy.example/"},
      {" http://Proxy.Example:3128\t", true, Proxy::Mode::url, "http://proxy.example:3128/"},
      {"ftp://proxy.example", false, Proxy::Mode::none, ""},
      {"127.0.0.1:8080", false, Proxy::Mode::none, ""},
  };
  for (const auto& s : settings) {
    auto p = Proxy::from_setting(s.text);
    ASSERT_EQ(bool(p), s.ok) << s.text;
    // mode and url of a refused setting are only placeholders in the table and are not compared.
    if (p) {
      EXPECT_EQ(p->mode, s.mode) << s.text;
      EXPECT_EQ(p->url, s.url) << s.text;
    }
  }
}

}  // namespace
