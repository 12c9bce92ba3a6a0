#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vl {

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view data);
std::array<std::uint8_t, 32> sha256(std::string_view data);

// SHA-256 of bytes that arrive piece by piece (files, spooled bodies).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view piece);
  // The digest as 64 lower-case hexadecimal digits, empty when the digest
  // could not be made; the object is spent.
  std::string hex_digest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Bytes from the system's secure random source. Aborts only if the source
// itself is broken, which no caller could recover from.
void random_bytes(void* out, std::size_t n);

// 24 secure random bytes as 48 lower-case hexadecimal digits.
std::string random_token();

// A uniform number below bound (bound > 0), from the secure source.
std::uint64_t random_below(std::uint64_t bound);

// Constant-time comparison of two equal-length texts.
bool equal_secret(std::string_view a, std::string_view b);

// Whether signature (64 bytes) is a valid Ed25519 signature of message under
// the raw 32-byte public key.
bool ed25519_verify(std::string_view public_key, std::string_view message, std::string_view signature);

// A random UUID, version 4, in its usual 36-character form.
std::string uuid_v4();

}  // namespace vl
