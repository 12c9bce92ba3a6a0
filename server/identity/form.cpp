/*
 * Builds the public sign-in address and takes hosts and cookies out of request text by scanning
 * it, with no full URL or header parser. The functions share no state, and the two that parse
 * report a miss as an empty string or nullopt.
 */
#include "form.h"

#include "vl/ascii.h"
#include "vl/settings.h"

namespace vs::signin {

std::string public_address() {
  std::string base = vl::settings::signin_base();
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/";
}

std::string host_of(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  auto rest = url.substr(scheme + 3);
  // The cut comes before the search for "@", so an "@" in a path or query is not taken for the end
  // of user info.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  if (!rest.empty() && rest.front() == '[') {
    auto close = rest.find(']');
    return close == std::string_view::npos ? std::string() : std::string(rest.substr(1, close - 1));
  }
  return std::string(rest.substr(0, rest.find(':')));
}

std::optional<std::string> first_cookie(const std::vector<std::string>& cookie_headers, std::string_view name) {
  for (const auto& line : cookie_headers) {
    std::string_view rest(line);
    while (!rest.empty()) {
      auto semi = rest.find(';');
      std::string_view part = rest.substr(0, semi);
      rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
      part = vl::trim_ows(part);
      auto eq = part.find('=');
      // Parts without "=" are skipped, and names are compared with case.
      if (eq == std::string_view::npos || part.substr(0, eq) != name) continue;
      std::string_view value = part.substr(eq + 1);
      // The size test keeps a value of one lone quote from counting as a quoted pair.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return std::string(value);
    }
  }
  return std::nullopt;
}

}  // namespace vs::signin
