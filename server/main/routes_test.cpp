#include "main/routes.h"

#include <gtest/gtest.h>

#include <string>

namespace vs {
namespace {

using std::chrono::seconds;

constexpr std::uint64_t kJson = 2u << 20;
constexpr std::uint64_t kProfileUpload = 16u << 20;
constexpr std::uint64_t kSharedUpload = 90u << 20;

TEST(Routes, RequestsFindTheirRowGateAndBody) {
  struct Case {
    const char* method;
    const char* target;
    const char* route;
    Gate gate;
    std::uint64_t limit;
    int body_seconds = 0;
  } cases[] = {
      // Sign-in first, whatever the method.
      {"POST", "/music/attempt", "identity", Gate::kNone, kJson},
      {"DELETE", "/music/", "identity", Gate::kNone, kJson},
      {"GET", "/0123456789abcdef-01234567/", "identity", Gate::kNone, kJson},
      {"GET", "/0123456789ABCDEF-01234567", "no route", Gate::kAccount, kJson},
      {"GET", "/music", "no route", Gate::kAccount, kJson},
      // The shared catalogue before media: only the upload has a body, and reads keep the default.
      {"POST", "/catalog?shared=upload&title=a", "sharedRoute", Gate::kNone, kSharedUpload, 180},
      {"POST", "/catalog?shared=list&shared=upload", "sharedRoute", Gate::kNone, 0},
      {"GET", "/catalog?q=x&shared", "sharedRoute", Gate::kNone, kJson},
      {"DELETE", "/catalog?shared=remove&id=vl:1", "sharedRoute", Gate::kNone, 0},
      {"POST", "/catalog/?shared=upload", "no route", Gate::kAccount, kJson},
      // Media and profile media, reading methods only.
      {"GET", "/catalog?q=a", "media", Gate::kNone, kJson},
      {"HEAD", "/media/tracks/x/audio?ticket=t", "media", Gate::kNone, kJson},
      {"GET", "/enrich?artist=a&title=b", "media", Gate::kNone, kJson},
      {"HEAD", "/commons?id=1", "media", Gate::kNone, kJson},
      {"POST", "/catalog", "no route", Gate::kAccount, kJson},
      {"PUT", "/enrich", "no route", Gate::kAccount, kJson},
      {"GET", "/media/profiles/a.png", "assetRoute", Gate::kNone, kJson},
      {"POST", "/upload", "assetRoute", Gate::kNone, kProfileUpload, 180},
      {"PUT", "/upload", "no route", Gate::kAccount, kJson},
      {"GET", "/media/other", "no route", Gate::kAccount, kJson},
      // Password routes under the lock; account routes behind the gate.
      {"POST", "/login", "auth", Gate::kLock, kJson},
      {"POST", "/recover?x=1", "auth", Gate::kLock, kJson},
      {"GET", "/login", "no route", Gate::kAccount, kJson},
      {"POST", "//login", "no route", Gate::kAccount, kJson},
      {"GET", "/library", "GET library", Gate::kAccount, kJson},
      {"GET", "/%6Cibrary", "GET library", Gate::kAccount, kJson},
      {"PUT", "/library", "PUT library", Gate::kAccount, kJson},
      {"HEAD", "/library", "no route", Gate::kAccount, kJson},
      {"GET", "/library/", "no route", Gate::kAccount, kJson},
      {"post", "/logout", "no route", Gate::kAccount, kJson},
      {"POST", "/social", "POST social", Gate::kAccount, kJson},
      {"PATCH", "/profile", "no route", Gate::kAccount, kJson},
      {"GET", "*", "no route", Gate::kAccount, kJson},
  };
  for (const auto& c : cases) {
    Request req;
    ASSERT_TRUE(parse_target(c.target, req)) << c.target;
    req.method = c.method;
    const Route& r = route_of(req);
    std::string label = std::string(c.method) + " " + c.target;
    EXPECT_EQ(r.name, c.route) << label;
    EXPECT_EQ(r.gate, c.gate) << label;
    EXPECT_EQ(r.body_limit, c.limit) << label;
    EXPECT_EQ(r.body_time, seconds(c.body_seconds)) << label;
  }
}

TEST(Routes, EveryRowHasTheHandlerItsGateCalls) {
  auto rows = routes();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back().match.kind, Match::kAll);  // the table answers every request
  for (const Route& r : rows) {
    EXPECT_NE(r.methods, 0) << r.name;
    if (r.gate == Gate::kNone) {
      EXPECT_TRUE(r.plain && !r.locked) << r.name;
      EXPECT_FALSE(r.at_once) << r.name;
    } else {
      EXPECT_TRUE(r.locked && !r.plain) << r.name;
      // A route behind the lock runs off the I/O thread and decides nothing from the head,
      EXPECT_TRUE(!r.quick && !r.head) << r.name;
      // but for a reader, which may run there while its shared hold is free.
      if (r.at_once) {
        EXPECT_TRUE(r.hold == Hold::kShared && !(r.methods & ~(kGet | kHead))) << r.name;
      }
    }
  }
}

}  // namespace
}  // namespace vs
