#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace vl {

// The first n Unicode scalar values of UTF-8 text (the whole text when it has fewer).
std::string first_chars(std::string_view text, std::size_t n);

// Replaces byte sequences that are not UTF-8 by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool valid_utf8(std::string_view bytes);

}  // namespace vl
