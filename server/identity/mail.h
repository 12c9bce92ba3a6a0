#pragma once
#include <string_view>

namespace vs {

inline constexpr std::size_t kMaxMail = 254;

// True when the text is exactly one plain address "local@domain", each side a
// dot-atom: no display name, angle brackets, comment, quoting or white space,
// at most kMaxMail bytes.
bool plain_mail(std::string_view text);

}  // namespace vs
