/*
 * Normalizes typed names, tests them against patterns and a reserved list, and makes free handles.
 * The tests do not change case themselves, so names go through login_key first, as publicHandle
 * does.
 */
#include "identity/names.h"

#include <re2/re2.h>

#include <array>

#include "vl/crypto.h"
#include "vl/text.h"

namespace vs {
namespace {

const re2::RE2& login_pattern() {
  // RE2 counts UTF-8 characters, not bytes, so 30 Cyrillic letters fit. "ё" is listed apart
  // because it lies outside the range а-я.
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

// 22 + 1 for "_" + 6 gives 29 characters, inside the limit of 30.
constexpr std::size_t kHandleStem = 22;
constexpr std::size_t kHandleSuffix = 6;

}  // namespace

std::string login_key(std::string_view raw) {
  std::string key = vl::text::lower(vl::text::trim(raw));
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
  // A usable name is ASCII, so the cut cannot split a character.
  std::string stem = usable ? name.substr(0, kHandleStem) : std::string("listener");
  for (;;) {
    // The suffix is random, so each retry offers a new name; the loop ends only when taken returns
    // false.
    std::string handle = stem + "_" + vl::random_token().substr(0, kHandleSuffix);
    if (!taken(handle)) return handle;
  }
}

}  // namespace vs
