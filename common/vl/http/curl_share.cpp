/*
 * Sets up one libcurl share handle, which calls back into State to take and release a mutex
 * whenever a transfer attached to it touches the shared data.
 */
#include "vl/http/curl_share.h"

#include <curl/curl.h>

#include <mutex>

namespace vl::http {

struct CurlShare::State {
  CURLSH* handle = nullptr;
  std::mutex locks[CURL_LOCK_DATA_LAST];

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<State*>(self)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) { static_cast<State*>(self)->locks[data].unlock(); }
};

CurlShare::CurlShare() : state_(std::make_unique<State>()) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  state_->handle = curl_share_init();
  if (!state_->handle) return;
  curl_share_setopt(state_->handle, CURLSHOPT_LOCKFUNC, &State::lock);
  curl_share_setopt(state_->handle, CURLSHOPT_UNLOCKFUNC, &State::unlock);
  // Comes back to both callbacks as self, so State has to stay at this address for as long as the
  // handle exists.
  curl_share_setopt(state_->handle, CURLSHOPT_USERDATA, state_.get());
  curl_share_setopt(state_->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(state_->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

CurlShare::~CurlShare() {
  // Cleanup itself takes the locks, so it runs while State is still alive.
  if (state_->handle) curl_share_cleanup(state_->handle);
}

void CurlShare::attach(CURL* transfer) const {
  if (state_->handle) curl_easy_setopt(transfer, CURLOPT_SHARE, state_->handle);
}

}  // namespace vl::http
