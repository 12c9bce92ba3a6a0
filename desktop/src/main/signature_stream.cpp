#include "main/signature_stream.h"

#include <sodium.h>

#include <cstring>

namespace vl::shell {
namespace {

// The order of the curve's main subgroup, little-endian; a signature's scalar
// must lie below it.
constexpr unsigned char kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                      0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

bool below_order(const unsigned char* s) {
  for (int i = 31; i >= 0; --i) {
    if (s[i] != kOrder[i]) return s[i] < kOrder[i];
  }
  return false;
}

}  // namespace

struct Ed25519Stream::State {
  bool usable = false;
  unsigned char key[32];
  unsigned char r[32];
  unsigned char s[32];
  crypto_hash_sha512_state hash;
};

Ed25519Stream::Ed25519Stream(std::string_view public_key, std::string_view signature)
    : state_(std::make_unique<State>()) {
  if (sodium_init() < 0 || public_key.size() != 32 || signature.size() != 64) return;
  State& st = *state_;
  std::memcpy(st.key, public_key.data(), 32);
  std::memcpy(st.r, signature.data(), 32);
  std::memcpy(st.s, signature.data() + 32, 32);
  // A canonical key and commitment of the main subgroup, and a reduced scalar:
  // what a signature made by an honest signer always has.
  st.usable =
      crypto_core_ed25519_is_valid_point(st.key) && crypto_core_ed25519_is_valid_point(st.r) && below_order(st.s);
  // The challenge hashes R, the key and then the message.
  crypto_hash_sha512_init(&st.hash);
  crypto_hash_sha512_update(&st.hash, st.r, 32);
  crypto_hash_sha512_update(&st.hash, st.key, 32);
}

Ed25519Stream::~Ed25519Stream() = default;

void Ed25519Stream::update(std::string_view piece) {
  crypto_hash_sha512_update(&state_->hash, reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
}

bool Ed25519Stream::verify() {
  State& st = *state_;
  unsigned char digest[64];
  crypto_hash_sha512_final(&st.hash, digest);
  if (!st.usable) return false;
  st.usable = false;
  unsigned char k[32], sb[32], ka[32], expected[32];
  crypto_core_ed25519_scalar_reduce(k, digest);
  // [S]B = R + [k]A, checked as R = [S]B - [k]A on the encodings.
  if (crypto_scalarmult_ed25519_base_noclamp(sb, st.s) != 0) return false;
  if (crypto_scalarmult_ed25519_noclamp(ka, k, st.key) != 0) return false;
  if (crypto_core_ed25519_sub(expected, sb, ka) != 0) return false;
  return crypto_verify_32(expected, st.r) == 0;
}

}  // namespace vl::shell
