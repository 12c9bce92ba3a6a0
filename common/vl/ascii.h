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

// Without the spaces and tabs at both ends (HTTP's optional white space).
constexpr std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace vl
