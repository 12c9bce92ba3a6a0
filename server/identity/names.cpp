#include "identity/names.h"

#include <re2/re2.h>
#include <utf8proc.h>

#include <array>

#include "vl/crypto.h"

namespace vs {
namespace {

const re2::RE2& login_pattern() {
  static const re2::RE2 re("^[а-яёa-z0-9._-]{3,30}$");
  return re;
}
const re2::RE2& handle_pattern() {
  static const re2::RE2 re("^[a-z0-9._-]{3,30}$");
  return re;
}
const re2::RE2& legacy_pattern() {
  static const re2::RE2 re("^(sso|discord)_[0-9a-f]{16}([0-9a-f]{4})?$");
  return re;
}

constexpr std::array<std::string_view, 13> kReserved = {
    "admin", "administrator", "root",  "system", "support", "vellomar",  "guest",
    "гость", "api",           "oauth", "staff",  "mod",     "moderator",
};

constexpr std::size_t kHandleStem = 22;
constexpr std::size_t kHandleSuffix = 6;

// Decodes one code point; an invalid byte gives -1 and a length of 1.
utf8proc_int32_t next(std::string_view s, std::size_t i, std::size_t& len) {
  utf8proc_int32_t c = -1;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                            static_cast<utf8proc_ssize_t>(s.size() - i), &c);
  if (n <= 0) {
    len = 1;
    return -1;
  }
  len = static_cast<std::size_t>(n);
  return c;
}

void append(std::string& out, utf8proc_int32_t c) {
  utf8proc_uint8_t buf[4];
  auto n = utf8proc_encode_char(c, buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

}  // namespace

bool is_space(char32_t c) {
  switch (c) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': case 0x85: case 0xA0:
      return true;
    default:
      break;
  }
  if (c < 0x100 || c > 0x10FFFF) return false;
  auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL || cat == UTF8PROC_CATEGORY_ZP;
}

std::string trim_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t len;
    auto c = next(s, begin, len);
    if (c < 0 || !is_space(static_cast<char32_t>(c))) break;
    begin += len;
  }
  std::size_t end = begin;
  for (std::size_t i = begin; i < s.size();) {
    std::size_t len;
    auto c = next(s, i, len);
    i += len;
    if (c < 0 || !is_space(static_cast<char32_t>(c))) end = i;
  }
  return std::string(s.substr(begin, end - begin));
}

std::string lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : static_cast<char>(b));
      ++i;
      continue;
    }
    std::size_t len;
    auto c = next(s, i, len);
    i += len;
    append(out, c < 0 ? 0xFFFD : utf8proc_tolower(c));
  }
  return out;
}

std::string login_key(std::string_view raw) {
  std::string key = lower(trim_space(raw));
  if (key.starts_with('@')) key.erase(0, 1);
  return key;
}

bool login_name_ok(std::string_view name) { return re2::RE2::FullMatch(name, login_pattern()); }
bool handle_ok(std::string_view name) { return re2::RE2::FullMatch(name, handle_pattern()); }
bool legacy_name(std::string_view name) { return re2::RE2::FullMatch(name, legacy_pattern()); }

bool reserved_name(std::string_view name) {
  for (auto r : kReserved)
    if (r == name) return true;
  return false;
}

std::string publicHandle(std::string_view preferred, const std::function<bool(const std::string&)>& taken) {
  std::string name = login_key(preferred);
  bool usable = handle_ok(name) && !reserved_name(name) && !legacy_name(name);
  if (usable && !taken(name)) return name;
  std::string stem = usable ? name.substr(0, kHandleStem) : std::string("listener");
  for (;;) {
    std::string handle = stem + "_" + vl::random_token().substr(0, kHandleSuffix);
    if (!taken(handle)) return handle;
  }
}

}  // namespace vs
