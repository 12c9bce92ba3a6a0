/*
 * Sends GET requests through one HTTP client whose limits, proxy and redirect rules are set once
 * at construction, and returns either the whole answer or just the body of a successful one.
 */
#include "media/client.h"

namespace vs::tracks {
namespace {

vl::http::ClientOptions options(std::string user_agent, std::string ca_file) {
  vl::http::ClientOptions o;
  o.user_agent = std::move(user_agent);
  o.ca_file = std::move(ca_file);
  o.proxy.mode = vl::http::Proxy::Mode::environment;
  o.exchange = MediaClient::kExchange;
  o.redirects = {.follow = MediaClient::kMaxRequestsBeforeRedirect, .https_only = true, .same_host = true};
  o.decode_bodies = true;
  return o;
}

}  // namespace

MediaClient::MediaClient(std::string user_agent, std::string ca_file)
    : client_(options(std::move(user_agent), std::move(ca_file))) {}

vl::Result<vl::http::Answer> MediaClient::get(const std::string& url, Clock::time_point deadline,
                                              std::size_t cap) const {
  vl::http::ClientRequest r;
  r.url = url;
  r.cap = cap;
  r.deadline = deadline;
  return client_.send(r);
}

// A transport error passes through unchanged. A redirect that was not followed arrives with its
// own status, so it ends as an error too, such as "upstream 302".
vl::Result<std::string> MediaClient::fetch(const std::string& url, Clock::time_point deadline, std::size_t cap) const {
  auto answer = get(url, deadline, cap);
  if (!answer) return std::unexpected(answer.error());
  if (answer->status != 200) return vl::fail("upstream " + std::to_string(answer->status));
  return std::move(answer->body);
}

}  // namespace vs::tracks
