/*
 * Finds the charset parameter of a Content-Type value and converts text from that set to UTF-8
 * through iconv, in pieces of a fixed buffer.
 */
#include "catalog/charset.h"

#include <iconv.h>

#include <cerrno>

#include "vl/ascii.h"
#include "vl/utf8.h"

namespace vl::catalog {

std::string charset_of(std::string_view content_type) {
  std::size_t at = 0;
  while ((at = content_type.find(';', at)) != std::string_view::npos) {
    // Stepping past the semicolon also moves the next search on, so every "continue" below goes to
    // the following parameter.
    std::string_view param = content_type.substr(++at);
    param = param.substr(0, param.find(';'));
    auto first = param.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    param.remove_prefix(first);
    auto eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    std::string name = ascii_lower(param.substr(0, eq));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    if (name != "charset") continue;
    std::string_view value = param.substr(eq + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return ascii_lower(value);
  }
  return {};
}

std::string decode_text(std::string_view bytes, std::string_view charset) {
  if (charset.empty() || charset == "utf-8" || charset == "utf8") return lossy_utf8(bytes);
  iconv_t cd = ::iconv_open("UTF-8", std::string(charset).c_str());
  if (cd == iconv_t(-1)) return lossy_utf8(bytes);
  std::string out;
  out.reserve(bytes.size() * 2);
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char buf[16384];
  while (in_left > 0) {
    char* o = buf;
    std::size_t o_left = sizeof buf;
    std::size_t r = ::iconv(cd, &in, &in_left, &o, &o_left);
    // Output is taken before the result is examined, because a failing call may already have
    // converted the bytes ahead of the bad one.
    out.append(buf, std::size_t(o - buf));
    if (r != std::size_t(-1)) continue;
    // The buffer is merely full; the next round goes on with an empty one.
    if (errno == E2BIG) continue;
    // An undecodable or unfinished sequence: one replacement, one byte on.
    out += "\xEF\xBF\xBD";
    // Moving on by a byte guarantees that the loop ends. The call after it resets the converter's
    // state.
    ++in;
    --in_left;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // A final call without input collects what the converter still holds.
  char* o = buf;
  std::size_t o_left = sizeof buf;
  ::iconv(cd, nullptr, nullptr, &o, &o_left);
  out.append(buf, std::size_t(o - buf));
  ::iconv_close(cd);
  return out;
}

}  // namespace vl::catalog
