#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "http/curl_share.h"
#include "vl/result.h"

namespace vs::tracks {

using Clock = std::chrono::steady_clock;

// When an outbound exchange must end: at a point in time, or earlier when the
// caller stops waiting (its client went away).
struct Deadline {
  Clock::time_point at;
  std::function<bool()> gone;

  bool passed() const { return Clock::now() >= at || (gone && gone()); }
};

// What one exchange answered: the last response, redirects that were followed
// left out. A redirect that was not followed is itself the answer.
struct Answer {
  long status = 0;
  std::string body;
};

// The outbound HTTPS client of the lookups. One exchange is bounded by 7 s and
// by the caller's deadline; redirects are followed only while at most three
// requests were made, to https and to the first request's host name.
class MediaClient {
 public:
  static constexpr std::chrono::seconds kExchange{7};
  static constexpr int kMaxRequestsBeforeRedirect = 3;

  // The User-Agent and an optional CA file (empty: the system's trust store).
  MediaClient(std::string user_agent, std::string ca_file);
  MediaClient(const MediaClient&) = delete;
  MediaClient& operator=(const MediaClient&) = delete;

  // GET the URL; the body is cut without an error after cap bytes.
  vl::Result<Answer> get(const std::string& url, const Deadline& deadline, std::size_t cap);

  // get, then any status other than exactly 200 is the error "upstream N".
  vl::Result<std::string> fetch(const std::string& url, const Deadline& deadline, std::size_t cap);

 private:
  CurlShare share_;
  std::string user_agent_;
  std::string ca_file_;
};

// Host name of a URL (no port), lower-cased; empty when it does not parse.
std::string url_host(const std::string& url);

}  // namespace vs::tracks
