#include "identity/credentials.h"

#include <gtest/gtest.h>

namespace vs {
namespace {

TEST(Password, HashIsPbkdf2Sha256OverSaltText) {
  // Reference values from an independent PBKDF2 implementation.
  EXPECT_EQ(hash("password1", "0123456789abcdef0123456789abcdef0123456789abcdef"),
            "b5efa405f5d1e200894f27e0619c959909f2f9724238c3798ead333917b7b9a6");
  EXPECT_EQ(hash("пароль-пароль", "salt"), "110455cf5b7977816fadf7323d8d0f200e333b849c27b73d382cb055859def4f");
}

TEST(Password, EmptyStoredHashNeverMatches) {
  EXPECT_FALSE(hash_matches("", ""));
  EXPECT_FALSE(hash_matches("ab", ""));
  EXPECT_FALSE(hash_matches("ab", "abc"));
  EXPECT_TRUE(hash_matches("ab", "ab"));
}

TEST(PasswordAttempts, TwelvePerMinuteThenRefusedUntilTheOldestAges) {
  PasswordAttempts attempts;
  auto t0 = PasswordAttempts::Clock::time_point{} + std::chrono::hours(1000);
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(attempts.admit("1.2.3.4", t0 + std::chrono::seconds(i)));
  // Refused requests do not count, so the window still ends 60 s after t0.
  EXPECT_FALSE(attempts.admit("1.2.3.4", t0 + std::chrono::seconds(30)));
  EXPECT_FALSE(attempts.admit("1.2.3.4", t0 + std::chrono::milliseconds(59'999)));
  EXPECT_TRUE(attempts.admit("5.6.7.8", t0 + std::chrono::seconds(30)));
  EXPECT_TRUE(attempts.admit("1.2.3.4", t0 + std::chrono::seconds(60)));
  EXPECT_FALSE(attempts.admit("1.2.3.4", t0 + std::chrono::milliseconds(60'500)));
  EXPECT_TRUE(attempts.admit("1.2.3.4", t0 + std::chrono::seconds(61)));
}

TEST(PasswordAttempts, IdleAddressesAreDroppedOnlyWhenTheyNoLongerCount) {
  PasswordAttempts attempts;
  auto t0 = PasswordAttempts::Clock::time_point{} + std::chrono::hours(1000);
  for (std::size_t i = 0; i < PasswordAttempts::kSweepAbove; ++i) attempts.admit("10.0." + std::to_string(i), t0);
  attempts.admit("busy", t0 + std::chrono::seconds(30));
  EXPECT_EQ(attempts.addresses(), PasswordAttempts::kSweepAbove + 1);
  // Past the window the idle lists are gone; the busy one is still counted.
  attempts.admit("new", t0 + std::chrono::seconds(61));
  EXPECT_EQ(attempts.addresses(), 2u);
}

TEST(PasswordAttempts, SeveralKeysCountOnlyWhenEachHasRoom) {
  PasswordAttempts attempts;
  auto t0 = PasswordAttempts::Clock::time_point{} + std::chrono::hours(1000);
  // An account guessed at from one address fills both lists.
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(attempts.admit_all({"1.2.3.4", "account a"}, t0));
  // From a new address the account's list still refuses, and the new
  // address's list is left empty by the refusal.
  EXPECT_FALSE(attempts.admit_all({"5.6.7.8", "account a"}, t0));
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(attempts.admit("5.6.7.8", t0));
  EXPECT_FALSE(attempts.admit("5.6.7.8", t0));
  EXPECT_TRUE(attempts.admit_all({"9.9.9.9", "account b"}, t0));
}

}  // namespace
}  // namespace vs
