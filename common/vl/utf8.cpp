/*
 * Cuts, checks and repairs UTF-8 by working out each sequence's length from its first byte;
 * lossy_utf8 leaves the judgement of a whole sequence to valid_utf8.
 */
#include "utf8.h"

#include <algorithm>
#include <cstdint>

namespace vl {

std::string first_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0, count = 0;
  while (i < text.size() && count < n) {
    unsigned char c = text[i];
    // Only first bytes are looked at, so the count is right for valid UTF-8 alone.
    i += c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    ++count;
  }
  // A sequence cut short can push i past the end: for "a\xF0\x9F" it reaches 5 of 3 bytes.
  return std::string(text.substr(0, std::min(i, text.size())));
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    std::uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1f : len == 3 ? c & 0x0f : c & 0x07;
    for (int k = 1; k < len; ++k) {
      unsigned char cc = s[i + k];
      if ((cc >> 6) != 2) return false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    // Refuses overlong forms, values above U+10FFFF and surrogates. C0 80 decodes to 0, which
    // needs no second byte.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
        (cp >= 0xd800 && cp <= 0xdfff))
      return false;
    i += len;
  }
  return true;
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len = 1;
    unsigned char c = s[i];
    std::size_t want = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (want && i + want <= s.size() && valid_utf8(s.substr(i, want))) {
      out.append(s.substr(i, want));
      i += want;
      continue;
    }
    // One replacement per maximal invalid prefix, as decoders in browsers do.
    if (want > 1) {
      // Padding with 0x80 tests whether the bytes so far could begin a valid sequence. E2 82 41
      // gives one replacement for E2 82, then "A".
      while (len < want && i + len < s.size() && (static_cast<unsigned char>(s[i + len]) >> 6) == 2 &&
             valid_utf8(std::string(s.substr(i, len + 1)) + std::string(want - len - 1, '\x80')))
        ++len;
    }
    out += "\xEF\xBF\xBD";
    i += len;
  }
  return out;
}

}  // namespace vl
