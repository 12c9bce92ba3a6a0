/*
 * Handles UTF-8 text by code point: testing for white space, trimming, lower-casing and counting.
 * The string functions step through their input with one decoder, which gives an invalid byte
 * length 1, so their loops advance on broken text too. They treat such a byte differently: trim
 * keeps it as text, lower turns it into U+FFFD, and the count takes it as one character.
 */
#include "vl/text.h"

#include <utf8proc.h>

#include "vl/ascii.h"

namespace vl::text {
namespace {

// Decodes one code point at s[i]; an invalid sequence gives -1 and length 1.
utf8proc_int32_t decode(std::string_view s, std::size_t i, std::size_t& len) {
  utf8proc_int32_t cp = -1;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                            static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
  if (n <= 0) {
    len = 1;
    return -1;
  }
  len = static_cast<std::size_t>(n);
  return cp;
}

}  // namespace

bool is_space(char32_t c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
      return true;
    default:
      break;
  }
  // The switch has already named the spaces below 0x100, so the table is asked only about higher
  // code points.
  if (c < 0x100 || c > 0x10FFFF) return false;
  auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL || cat == UTF8PROC_CATEGORY_ZP;
}

std::string_view trim(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t len = 0;
    auto cp = decode(s, start, len);
    if (cp < 0 || !is_space(static_cast<char32_t>(cp))) break;
    start += len;
  }
  // Walk forward to find the end of the last non-space code point, since UTF-8
  // cannot be decoded backwards reliably when it holds invalid bytes.
  std::size_t end = start;
  // For "a b  " the end moves to 1, then 3, and the last two spaces stay outside. Text of spaces
  // alone leaves end at start, giving an empty view.
  for (std::size_t i = start; i < s.size();) {
    std::size_t len = 0;
    auto cp = decode(s, i, len);
    i += len;
    if (cp < 0 || !is_space(static_cast<char32_t>(cp))) end = i;
  }
  return s.substr(start, end - start);
}

std::string lower(std::string_view s) {
  std::string out;
  // Only a first estimate: one invalid byte grows to the three bytes of U+FFFD.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(vl::ascii_lower(static_cast<char>(b)));
      ++i;
      continue;
    }
    std::size_t len = 0;
    auto cp = decode(s, i, len);
    i += len;
    if (cp < 0) cp = 0xFFFD;
    utf8proc_uint8_t buf[4];
    auto n = utf8proc_encode_char(utf8proc_tolower(cp), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
  }
  return out;
}

// An e followed by a combining accent counts as 2.
std::size_t characters(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++count) {
    std::size_t len = 0;
    decode(s, i, len);
    i += len;
  }
  return count;
}

}  // namespace vl::text
