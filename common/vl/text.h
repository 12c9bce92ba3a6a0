#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace vl::text {

// Unicode white space: the ASCII blanks, U+0085, U+00A0 and the space, line and
// paragraph separators (not U+200B).
bool is_space(char32_t c);

// Surrounding Unicode white space removed (the ASCII blanks, U+0085, U+00A0 and
// the space, line and paragraph separators; not U+200B).
std::string_view trim(std::string_view s);

// Simple per-code-point lower case; an invalid byte becomes U+FFFD.
std::string lower(std::string_view s);

// Code points; an invalid byte counts as one.
std::size_t characters(std::string_view s);

}  // namespace vl::text
