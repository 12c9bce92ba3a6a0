/*
 * Holds the digests, secret comparison, hex helpers and signature check to fixed answers, and the
 * random functions only to shape, range and freshness, since their values cannot be predicted. The
 * tests share no state and can run in any order.
 */
#include "vl/crypto.h"

#include <gtest/gtest.h>

#include <set>

#include "vl/hex.h"

TEST(Crypto, Sha256KnownAnswers) {
  EXPECT_EQ(vl::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(vl::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  vl::Sha256 pieces;
  // The empty piece must leave the digest unchanged, so these three updates hash the same bytes as
  // "abc" given whole.
  for (std::string_view p : {"a", "", "bc"}) pieces.update(p);
  EXPECT_EQ(pieces.hex_digest(), vl::sha256_hex("abc"));
}

TEST(Crypto, TokensAreFreshLowerHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    auto t = vl::random_token();
    EXPECT_TRUE(vl::is_lower_hex(t, 48)) << t;
    // insert reports false for a value already in the set, so one repeated token fails the test.
    EXPECT_TRUE(seen.insert(t).second);
  }
}

TEST(Crypto, RandomBelowStaysInRangeAndCoversIt) {
  std::set<std::uint64_t> seen;
  // With 10 values, the chance that 2000 uniform draws miss a given one is 0.9^2000, below 10^-90,
  // so the coverage check does not fail by bad luck.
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
  // The variant fixes this digit's top two bits to 10, leaving 1000 to 1011: 8, 9, a or b.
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

TEST(Hex, Unhex) {
  EXPECT_EQ(vl::unhex("01aBff"), std::string("\x01\xab\xff", 3));
  EXPECT_EQ(vl::unhex(""), "");
  // An odd digit count gives nullopt, distinct from the empty string that empty input gives.
  EXPECT_EQ(vl::unhex("abc"), std::nullopt);
  EXPECT_EQ(vl::unhex("0g"), std::nullopt);
}

TEST(Crypto, Ed25519Verify) {
  // RFC 8032, section 7.1, tests 1 and 2.
  struct Case {
    const char *key, *message, *signature;
  };
  const Case cases[] = {
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24"
       "655141438e7a100b"},
      {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aee"
       "b00d291612bb0c00"},
  };
  for (const auto& c : cases) {
    std::string key = *vl::unhex(c.key), message = *vl::unhex(c.message), signature = *vl::unhex(c.signature);
    EXPECT_TRUE(vl::ed25519_verify(key, message, signature)) << c.key;
    std::string changed = signature;
    changed[10] ^= 1;
    EXPECT_FALSE(vl::ed25519_verify(key, message, changed));
    EXPECT_FALSE(vl::ed25519_verify(key, message + "x", signature));
    // Wrong lengths, a 63-byte signature here and a 31-byte key next, must give false.
    EXPECT_FALSE(vl::ed25519_verify(key, message, signature.substr(0, 63)));
    EXPECT_FALSE(vl::ed25519_verify(key.substr(1), message, signature));
  }
}
