#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "vl/http/client.h"
#include "vl/result.h"

namespace vs {

// The outbound HTTPS client of the Discord sign-in: one 6 s limit for the whole
// exchange, redirects never followed (a redirect is an answer like any other),
// certificates verified, proxies from the environment. Shared by all requests,
// which share its name lookups, TLS sessions and connections. Bodies longer
// than the cap the caller gives are cut.
class DiscordClient {
 public:
  static constexpr std::chrono::milliseconds kTimeout{6000};

  DiscordClient();

  vl::Result<vl::http::Answer> post_form(const std::string& url, std::string_view form, std::size_t cap) const;
  vl::Result<vl::http::Answer> get(const std::string& url, std::string_view bearer, std::size_t cap) const;

 private:
  vl::Result<vl::http::Answer> exchange(vl::http::ClientRequest request) const;

  vl::http::Client client_;
};

}  // namespace vs
