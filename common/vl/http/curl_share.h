#pragma once
#include <curl/curl.h>

#include <memory>

namespace vl::http {

// Name look-ups and TLS sessions shared between the transfers of one outbound
// client, each kind of data behind its own lock. The connection cache is not
// shared: libcurl does not support sharing it between concurrent threads.
class CurlShare {
 public:
  CurlShare();
  ~CurlShare();
  CurlShare(const CurlShare&) = delete;
  CurlShare& operator=(const CurlShare&) = delete;

  // Lets the transfer use the shared data (nothing when the share could not be made).
  void attach(CURL* transfer) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vl::http
