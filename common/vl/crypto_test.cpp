#include "vl/crypto.h"
#include "vl/hex.h"

#include <gtest/gtest.h>

#include <set>

TEST(Crypto, Sha256KnownAnswers) {
  EXPECT_EQ(vl::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(vl::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  vl::Sha256 pieces;
  for (std::string_view p : {"a", "", "bc"}) pieces.update(p);
  EXPECT_EQ(pieces.hex_digest(), vl::sha256_hex("abc"));
}

TEST(Crypto, TokensAreFreshLowerHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    auto t = vl::random_token();
    EXPECT_TRUE(vl::is_lower_hex(t, 48)) << t;
    EXPECT_TRUE(seen.insert(t).second);
  }
}

TEST(Crypto, RandomBelowStaysInRangeAndCoversIt) {
  std::set<std::uint64_t> seen;
  for (int i = 0; i < 2000; ++i) {
    auto v = vl::random_below(10);
    ASSERT_LT(v, 10u);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 10u);
}

TEST(Crypto, UuidV4Shape) {
  auto u = vl::uuid_v4();
  ASSERT_EQ(u.size(), 36u);
  EXPECT_EQ(u[8], '-');
  EXPECT_EQ(u[14], '4');
  EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos);
}

TEST(Crypto, EqualSecret) {
  EXPECT_TRUE(vl::equal_secret("abc", "abc"));
  EXPECT_FALSE(vl::equal_secret("abc", "abd"));
  EXPECT_FALSE(vl::equal_secret("abc", "ab"));
}

TEST(Hex, IsLowerHex) {
  EXPECT_TRUE(vl::is_lower_hex("00ff", 4));
  EXPECT_FALSE(vl::is_lower_hex("00FF", 4));
  EXPECT_FALSE(vl::is_lower_hex("00f", 4));
  EXPECT_EQ(vl::hex(std::string_view("\x01\xab", 2)), "01ab");
}
