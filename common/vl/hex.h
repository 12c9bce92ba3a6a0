#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vl {

// Lower-case hexadecimal digits of the bytes.
std::string hex(std::span<const std::uint8_t> bytes);
std::string hex(std::string_view bytes);

// Value of one hexadecimal digit of either case; -1 for any other byte.
constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes that hexadecimal digits (either case) stand for; nothing for an
// odd count or another character.
std::optional<std::string> unhex(std::string_view digits);

// True when s is exactly n lower-case hexadecimal digits.
bool is_lower_hex(std::string_view s, std::size_t n);

}  // namespace vl
