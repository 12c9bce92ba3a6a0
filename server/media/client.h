#pragma once
#include <chrono>
#include <cstddef>
#include <string>

#include "vl/http/client.h"
#include "vl/result.h"

namespace vs::tracks {

using Clock = vl::http::Clock;

// The outbound HTTPS client of the lookups. One exchange is bounded by 7 s and
// by the caller's deadline; redirects are followed only while at most three
// requests were made, to https and to the first request's host name; one that
// is not followed is itself the answer.
class MediaClient {
 public:
  static constexpr std::chrono::seconds kExchange{7};
  static constexpr int kMaxRequestsBeforeRedirect = 3;

  // The User-Agent and an optional CA file (empty: the system's trust store).
  MediaClient(std::string user_agent, std::string ca_file);

  // GET the URL; the body is cut without an error after cap bytes.
  vl::Result<vl::http::Answer> get(const std::string& url, Clock::time_point deadline, std::size_t cap) const;

  // get, then any status other than exactly 200 is the error "upstream N".
  vl::Result<std::string> fetch(const std::string& url, Clock::time_point deadline, std::size_t cap) const;

 private:
  vl::http::Client client_;
};

}  // namespace vs::tracks
