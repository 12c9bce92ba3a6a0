#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace vs {

// A browser page of the sign-in: its status, policy and markup.
struct SignInPage {
  int status = 200;
  std::string csp;
  std::string html;
};

// Text escaped for HTML content and quoted attribute values.
std::string html_escape(std::string_view text);

// 410 page for a link that can no longer be used.
SignInPage renderGone(std::string_view message);

// The one-time confirmation page: the code, a countdown, and the deep link
// opened 180 ms after loading.
SignInPage renderDynamicDone(std::string_view id, std::string_view code, std::int64_t seconds);

}  // namespace vs
