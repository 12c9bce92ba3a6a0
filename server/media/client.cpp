#include "media/client.h"
#include "media/text.h"

#include <algorithm>
#include <memory>

#include <curl/curl.h>

namespace vs::tracks {
namespace {

struct Sink {
  std::string* body;
  std::size_t cap;
  bool capped = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t len = size * n;
  std::size_t room = sink->cap - std::min(sink->cap, sink->body->size());
  if (len > room) {
    sink->body->append(data, room);
    sink->capped = true;
    return 0;  // ends the transfer; the cut body still counts as read
  }
  sink->body->append(data, len);
  return len;
}

int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* deadline = static_cast<const Deadline*>(user);
  return deadline->gone && deadline->gone() ? 1 : 0;
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::string url_part(const std::string& url, CURLUPart part) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return {};
  char* out = nullptr;
  if (curl_url_get(u.get(), part, &out, 0) != CURLUE_OK || !out) return {};
  std::string s(out);
  curl_free(out);
  return s;
}

bool redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

std::string url_host(const std::string& url) { return ascii_lower(url_part(url, CURLUPART_HOST)); }

MediaClient::MediaClient(std::string user_agent, std::string ca_file)
    : user_agent_(std::move(user_agent)), ca_file_(std::move(ca_file)) {}

vl::Result<Answer> MediaClient::get(const std::string& first_url, const Deadline& deadline, std::size_t cap) {
  const auto end = std::min(deadline.at, Clock::now() + kExchange);
  const std::string first_host = url_host(first_url);
  std::string url = first_url;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy) return vl::fail("curl: out of memory");

  for (int requests = 1;; ++requests) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0 || (deadline.gone && deadline.gone())) return vl::fail("deadline exceeded");

    Answer answer;
    Sink sink{&answer.body, cap};
    CURL* h = easy.get();
    curl_easy_reset(h);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
    curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent_.c_str());
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &write_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &deadline);
    if (!ca_file_.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca_file_.c_str());
    share_.attach(h);

    CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && sink.capped)) return vl::fail(curl_easy_strerror(rc));
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);

    char* next = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next);
    if (!redirect_status(answer.status) || !next || requests > kMaxRequestsBeforeRedirect) return answer;
    std::string target = next;
    if (ascii_lower(url_part(target, CURLUPART_SCHEME)) != "https" || url_host(target) != first_host)
      return answer;
    url = std::move(target);
  }
}

vl::Result<std::string> MediaClient::fetch(const std::string& url, const Deadline& deadline, std::size_t cap) {
  auto answer = get(url, deadline, cap);
  if (!answer) return std::unexpected(answer.error());
  if (answer->status != 200) return vl::fail("upstream " + std::to_string(answer->status));
  return std::move(answer->body);
}

}  // namespace vs::tracks

