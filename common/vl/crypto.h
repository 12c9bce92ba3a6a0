#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vl {

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view data);
std::array<std::uint8_t, 32> sha256(std::string_view data);

// Bytes from the system's secure random source. Aborts only if the source
// itself is broken, which no caller could recover from.
void random_bytes(void* out, std::size_t n);

// 24 secure random bytes as 48 lower-case hexadecimal digits.
std::string random_token();

// A uniform number below bound (bound > 0), from the secure source.
std::uint64_t random_below(std::uint64_t bound);

// Constant-time comparison of two equal-length texts.
bool equal_secret(std::string_view a, std::string_view b);

// A random UUID, version 4, in its usual 36-character form.
std::string uuid_v4();

}  // namespace vl
