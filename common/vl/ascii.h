#pragma once
// Letter case and comparisons of protocol text (header names, schemes, hosts,
// tags): ASCII letters only, every other byte as it is.
#include <string>
#include <string_view>

namespace vl {

constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
std::string ascii_lower(std::string_view s);

// Equal when the texts differ at most in the case of ASCII letters.
bool iequals(std::string_view a, std::string_view b);

}  // namespace vl
