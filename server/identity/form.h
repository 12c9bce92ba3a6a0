#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vs::signin {

// The public sign-in address: the sign-in host's https origin and "/".
std::string public_address();

// Host name of an absolute URL, without port or IPv6 brackets.
std::string host_of(std::string_view url);

// The first cookie of that name in the Cookie header values; nullopt when none.
std::optional<std::string> first_cookie(const std::vector<std::string>& cookie_headers, std::string_view name);

}  // namespace vs::signin
