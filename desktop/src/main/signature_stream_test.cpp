/*
 * Checks the piecewise Ed25519 verifier against libsodium's own signatures and the project's
 * one-shot check. Each message size gets a fresh key pair, is verified in several piece sizes, and
 * is then damaged in the message, signature or key to see that verification fails.
 */
#include "main/signature_stream.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "vl/crypto.h"

namespace {

// The last piece may be shorter, as substr stops at the end, and an empty message makes no update
// call. The piece size must not be zero, or the loop would never advance.
bool stream_verify(const std::string& key, const std::string& message, const std::string& signature,
                   std::size_t piece) {
  vl::shell::Ed25519Stream s(key, signature);
  for (std::size_t at = 0; at < message.size(); at += piece) s.update(std::string_view(message).substr(at, piece));
  return s.verify();
}

// Signatures made for random messages agree with the one-shot check however
// the message is cut, and every changed bit of message, signature or key fails.
TEST(Ed25519Stream, AgreesWithTheWholeMessageCheck) {
  ASSERT_GE(sodium_init(), 0);
  // The verifier hashes 64 bytes of R and key first, so sizes 63, 64 and 65 bring the total to
  // 127, 128 and 129, around SHA-512's 128-byte block.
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
    // Bits below 256 fall in R and the rest in the scalar; bit 300 is bit 4 of byte 37.
    for (std::size_t bit : {0u, 100u, 255u, 256u, 300u, 511u})
      EXPECT_FALSE(stream_verify(key, message, flipped(signature, bit), 4096)) << size << " signature bit " << bit;
    for (std::size_t bit : {0u, 128u, 254u}) EXPECT_FALSE(stream_verify(flipped(key, bit), message, signature, 4096));
    EXPECT_FALSE(stream_verify(key, message, signature.substr(0, 63), 4096));
    EXPECT_FALSE(stream_verify(key.substr(1), message, signature, 4096));
    EXPECT_FALSE(stream_verify(key, message + "x", signature, 4096));
    // Bit size * 4 lies in the middle byte, such as byte 32 for size 65. An empty message has no
    // bit to flip.
    if (size) {
      EXPECT_FALSE(stream_verify(key, flipped(message, size * 4), signature, 4096)) << size;
    }
  }
}

}  // namespace
