#include "signature_stream.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "vl/crypto.h"
#include "vl/hex.h"

namespace {

bool stream_verify(const std::string& key, const std::string& message, const std::string& signature,
                   std::size_t piece) {
  vl::Ed25519Stream s(key, signature);
  for (std::size_t at = 0; at < message.size(); at += piece) s.update(std::string_view(message).substr(at, piece));
  return s.verify();
}

TEST(Ed25519Stream, KnownSignatures) {
  // RFC 8032, section 7.1, tests 1 and 2.
  const char* cases[][3] = {
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24"
       "655141438e7a100b"},
      {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aee"
       "b00d291612bb0c00"},
  };
  for (const auto& c : cases) {
    std::string key = *vl::unhex(c[0]), message = *vl::unhex(c[1]), signature = *vl::unhex(c[2]);
    EXPECT_TRUE(stream_verify(key, message, signature, 1)) << c[0];
    EXPECT_FALSE(stream_verify(key, message + "x", signature, 1));
    EXPECT_FALSE(stream_verify(key, message, signature.substr(0, 63), 1));
    EXPECT_FALSE(stream_verify(key.substr(1), message, signature, 1));
  }
}

// Signatures made for random messages agree with the one-shot check however
// the message is cut, and every changed bit of message, signature or key fails.
TEST(Ed25519Stream, AgreesWithTheWholeMessageCheck) {
  ASSERT_GE(sodium_init(), 0);
  for (std::size_t size : {0u, 1u, 63u, 64u, 65u, 1000u, 70000u}) {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES], sig[crypto_sign_BYTES];
    crypto_sign_keypair(pk, sk);
    std::string message(size, '\0');
    randombytes_buf(message.data(), message.size());
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), size, sk);
    std::string key(reinterpret_cast<char*>(pk), sizeof pk), signature(reinterpret_cast<char*>(sig), sizeof sig);
    ASSERT_TRUE(vl::ed25519_verify(key, message, signature));
    for (std::size_t piece : {1u, 7u, 4096u, 1u << 20})
      EXPECT_TRUE(stream_verify(key, message, signature, piece)) << size << " in pieces of " << piece;

    auto flipped = [](std::string s, std::size_t bit) {
      s[bit / 8] ^= char(1 << (bit % 8));
      return s;
    };
    for (std::size_t bit : {0u, 100u, 255u, 256u, 300u, 511u})
      EXPECT_FALSE(stream_verify(key, message, flipped(signature, bit), 4096)) << size << " signature bit " << bit;
    for (std::size_t bit : {0u, 128u, 254u}) EXPECT_FALSE(stream_verify(flipped(key, bit), message, signature, 4096));
    if (size) {
      EXPECT_FALSE(stream_verify(key, flipped(message, size * 4), signature, 4096)) << size;
    }
  }
}

}  // namespace
