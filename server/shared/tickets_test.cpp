/*
 * Checks the ticket store through its public functions, with the time passed in as a value so that
 * expiry is tested without waiting. Between them the tests cover issue, the sweep of expired
 * tickets, removal by track and the limit per session.
 */
#include "tickets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vl/hex.h"

namespace vs {
namespace {

using namespace std::chrono_literals;
using SysClock = std::chrono::system_clock;

TEST(Tickets, IssuedAsHexKeptAsDigest) {
  StreamMap m;
  auto now = SysClock::now();
  std::string t = newStream(m, "vl:0123456789abcdef01234567", "sess", now);
  EXPECT_TRUE(vl::is_lower_hex(t, 48));
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m.count(t), 0u) << "the ticket itself must never be a key";
  const StreamAccess* a = findStream(m, t);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->TrackID, "vl:0123456789abcdef01234567");
  EXPECT_EQ(a->SessionKey, "sess");
  EXPECT_EQ(a->Expires, now + 2h);
  // One digit less gives another digest, so a partial ticket finds nothing.
  EXPECT_EQ(findStream(m, t.substr(1)), nullptr);
  EXPECT_EQ(findStream(m, ""), nullptr);
  EXPECT_NE(newStream(m, "vl:0123456789abcdef01234567", "sess", now), t);
}

TEST(Tickets, OnlyIssueSweepsExpired) {
  StreamMap m;
  auto t0 = SysClock::now();
  std::string old = newStream(m, "vl:a", "s", t0);
  // Checking an expired ticket drops nothing; the caller compares Expires.
  ASSERT_NE(findStream(m, old), nullptr);
  newStream(m, "vl:b", "s", t0 + 2h);  // exactly at expiry it is still kept
  EXPECT_NE(findStream(m, old), nullptr);
  // One millisecond past its expiry the first ticket is swept; the two for vl:b expire later,
  // hence the size of 2 below.
  newStream(m, "vl:b", "s", t0 + 2h + 1ms);
  EXPECT_EQ(findStream(m, old), nullptr);
  EXPECT_EQ(m.size(), 2u);
}

TEST(Tickets, DropByTrack) {
  StreamMap m;
  auto now = SysClock::now();
  std::string a1 = newStream(m, "vl:a", "s1", now);
  std::string a2 = newStream(m, "vl:a", "s2", now);
  std::string b = newStream(m, "vl:b", "s1", now);
  dropStreams(m, "vl:a");
  EXPECT_EQ(findStream(m, a1), nullptr);
  EXPECT_EQ(findStream(m, a2), nullptr);
  EXPECT_NE(findStream(m, b), nullptr);
}

TEST(Tickets, EachSessionKeepsItsNewestOnly) {
  StreamMap m;
  auto now = SysClock::now();
  std::string other = newStream(m, "vl:a", "s2", now);
  std::vector<std::string> mine;
  for (std::size_t i = 0; i < kTicketsPerSession + 2; ++i)
    mine.push_back(newStream(m, "vl:a", "s1", now + std::chrono::seconds(i)));
  // 102 tickets were issued to s1 and the limit is 100, so its first two are gone; the one of s2
  // makes the total 101.
  EXPECT_EQ(m.size(), kTicketsPerSession + 1);
  EXPECT_EQ(findStream(m, mine[0]), nullptr);
  EXPECT_EQ(findStream(m, mine[1]), nullptr);
  EXPECT_NE(findStream(m, mine[2]), nullptr);
  EXPECT_NE(findStream(m, mine.back()), nullptr);
  EXPECT_NE(findStream(m, other), nullptr);
  // Expiry and removal keep the session's count right.
  dropStreams(m, "vl:a");
  EXPECT_EQ(m.size(), 0u);
  // Removing the session's last ticket also removed its list, so this issue has to start a new
  // one.
  std::string again = newStream(m, "vl:b", "s1", now + 3h);
  EXPECT_NE(findStream(m, again), nullptr);
  EXPECT_EQ(m.size(), 1u);
}

}  // namespace
}  // namespace vs
