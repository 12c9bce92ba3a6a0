#pragma once
#include <string>
#include <string_view>

namespace vs::tracks {

// Words joined by single blanks (any Unicode white space separates them),
// then NFC, then simple lower case. Invalid bytes read as U+FFFD.
std::string normal(std::string_view s);

// Both texts normalise to the same non-empty text.
bool equals(std::string_view a, std::string_view b);

}  // namespace vs::tracks
