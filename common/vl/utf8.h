#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace vl {

// The first n Unicode scalar values of UTF-8 text (the whole text when it has fewer).
std::string first_chars(std::string_view text, std::size_t n);

}  // namespace vl
