#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "http/curl_share.h"
#include "vl/result.h"

namespace vs {

// One answer of an outbound exchange. A redirect is an answer like any other.
struct OutboundAnswer {
  long status = 0;
  std::string body;  // at most the cap the caller gave; longer bodies are cut
};

// The outbound HTTPS client of the Discord sign-in: one 6 s limit for the whole
// exchange, redirects never followed, certificates verified, proxies from the
// environment. Shared by all requests, which share its name lookups and TLS
// sessions.
class DiscordClient {
 public:
  static constexpr long kTimeoutMs = 6000;

  DiscordClient() = default;
  DiscordClient(const DiscordClient&) = delete;
  DiscordClient& operator=(const DiscordClient&) = delete;

  vl::Result<OutboundAnswer> post_form(const std::string& url, std::string_view form, std::size_t cap) const;
  vl::Result<OutboundAnswer> get(const std::string& url, std::string_view bearer, std::size_t cap) const;

 private:
  vl::Result<OutboundAnswer> exchange(const std::string& url, const std::string* form, std::string_view bearer,
                                      std::size_t cap) const;

  CurlShare share_;
};

}  // namespace vs
