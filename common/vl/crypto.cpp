/*
 * Wraps OpenSSL for hashing, random values, secret comparison and Ed25519 signature checks.
 * Tokens, UUIDs and bounded numbers all draw on random_bytes, which ends the process rather than
 * return without random data. Digests and tokens leave as hex text, while the signature check
 * takes raw bytes.
 */
#include "vl/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>

#include "vl/hex.h"

namespace vl {

std::array<std::uint8_t, 32> sha256(std::string_view data) {
  std::array<std::uint8_t, 32> out{};
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha256(), nullptr);
  return out;
}

std::string sha256_hex(std::string_view data) { return hex(sha256(data)); }

// ctx must stay declared before ok, whose initializer uses it.
struct Sha256::State {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
  ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
// Defined here because unique_ptr needs the complete State to delete it.
Sha256::~Sha256() = default;

// One failure clears ok for good, so later pieces are skipped and the digest comes out empty.
void Sha256::update(std::string_view piece) {
  if (state_->ok) state_->ok = EVP_DigestUpdate(state_->ctx, piece.data(), piece.size()) == 1;
}

// Works once: finishing clears ok, so a second call returns an empty string.
std::string Sha256::hex_digest() {
  std::array<std::uint8_t, 32> out{};
  unsigned int len = 0;
  if (!state_->ok || EVP_DigestFinal_ex(state_->ctx, out.data(), &len) != 1) return {};
  state_->ok = false;
  return hex(out);
}

void random_bytes(void* out, std::size_t n) {
  if (RAND_bytes(static_cast<unsigned char*>(out), static_cast<int>(n)) != 1) {
    std::fputs("secure random source failed\n", stderr);
    std::abort();
  }
}

// 24 random bytes become 48 hex digits.
std::string random_token() {
  std::array<std::uint8_t, 24> b;
  random_bytes(b.data(), b.size());
  return hex(b);
}

std::uint64_t random_below(std::uint64_t bound) {
  // Rejection sampling keeps the result uniform.
  const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
  // bound must not be 0. For bound 10, UINT64_MAX % 10 is 5, so the top six values, ending in 610
  // to 615, are drawn again.
  for (;;) {
    std::uint64_t v;
    random_bytes(&v, sizeof v);
    if (v < limit) return v % bound;
  }
}

// Timing does not depend on where the contents differ, though unequal lengths return at once.
bool equal_secret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string uuid_v4() {
  std::array<std::uint8_t, 16> b;
  random_bytes(b.data(), b.size());
  // Sets the version and variant bits: 0xff becomes 0x4f here and 0xbf in byte 8.
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  std::string h = hex(b);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

bool ed25519_verify(std::string_view public_key, std::string_view message, std::string_view signature) {
  if (public_key.size() != 32 || signature.size() != 64) return false;
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                              reinterpret_cast<const unsigned char*>(public_key.data()), 32);
  if (!key) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // No digest is named, as Ed25519 does its own hashing.
  bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                             reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

}  // namespace vl
