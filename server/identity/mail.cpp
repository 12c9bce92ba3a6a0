/*
 * Accepts one bare address by splitting at the last "@" and holding both sides to the same
 * dot-atom rules. An earlier "@" stays in the local part and is refused there as a character
 * outside the allowed set.
 */
#include "identity/mail.h"

#include <utf8proc.h>

#include <cstring>

namespace vs {
namespace {

// atext: printable ASCII but specials, or any valid non-ASCII character.
bool dot_atom(std::string_view s) {
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  bool dot = false;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b >= 0x80) {
      utf8proc_int32_t c;
      auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                static_cast<utf8proc_ssize_t>(s.size() - i), &c);
      // Zero or a negative count means invalid UTF-8; otherwise it is the character's length in
      // bytes.
      if (n <= 0) return false;
      i += static_cast<std::size_t>(n);
      dot = false;
      continue;
    }
    ++i;
    if (b == '.') {
      if (dot) return false;
      dot = true;
      continue;
    }
    dot = false;
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9')) continue;
    // The range test must come first: strchr also finds the closing zero byte, so a NUL would
    // otherwise pass.
    if (b < 0x21 || b > 0x7e || !std::strchr("!#$%&'*+-/=?^_`{|}~", b)) return false;
  }
  return true;
}

}  // namespace

bool plain_mail(std::string_view text) {
  if (text.size() > kMaxMail) return false;
  auto at = text.rfind('@');
  if (at == std::string_view::npos) return false;
  return dot_atom(text.substr(0, at)) && dot_atom(text.substr(at + 1));
}

}  // namespace vs
