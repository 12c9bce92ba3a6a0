#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace vs {

// A login or handle as typed: trimmed, lower case, one leading "@" removed.
std::string login_key(std::string_view raw);

// Password logins: lower-case Latin or Cyrillic letters (with "ё"), digits,
// ".", "_", "-"; 3 to 30 characters.
bool login_name_ok(std::string_view name);
// Handles of browser accounts and every rename: the same in ASCII only.
bool handle_ok(std::string_view name);
// The automatic names of older browser accounts; never a new name.
bool legacy_name(std::string_view name);
bool reserved_name(std::string_view name);

// A free handle for a new browser account, from the provider's user name.
std::string publicHandle(std::string_view preferred, const std::function<bool(const std::string&)>& taken);

}  // namespace vs
