#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vl {

// Lower-case hexadecimal digits of the bytes.
std::string hex(std::span<const std::uint8_t> bytes);
std::string hex(std::string_view bytes);

// True when s is exactly n lower-case hexadecimal digits.
bool is_lower_hex(std::string_view s, std::size_t n);

}  // namespace vl
