/*
 * Hashes a text to 64 bits: whole 8-byte blocks are mixed into four words of state, then a last
 * block of leftover bytes and length, and three closing rounds precede the final fold.
 */
#include "siphash.h"

namespace vl {
namespace {

std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

}  // namespace

std::uint64_t siphash13(std::string_view data) {
  std::uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL, v2 = 0x6c7967656e657261ULL,
                v3 = 0x7465646279746573ULL;  // the key is all zero bits
  auto round = [&] {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  };
  std::size_t n = data.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t m = 0;
    // Shifts place the first byte lowest whatever the host's byte order.
    for (int k = 0; k < 8; ++k) m |= std::uint64_t(static_cast<unsigned char>(data[i + k])) << (8 * k);
    v3 ^= m;
    round();
    v0 ^= m;
  }
  // The length modulo 256 takes the top byte, above at most seven tail bytes: "abc\xff" gives
  // 0x04000000ff636261.
  std::uint64_t b = std::uint64_t(n) << 56;
  for (std::size_t k = 0; i + k < n; ++k) b |= std::uint64_t(static_cast<unsigned char>(data[i + k])) << (8 * k);
  v3 ^= b;
  round();
  v0 ^= b;
  v2 ^= 0xff;
  round();
  round();
  round();
  return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace vl
