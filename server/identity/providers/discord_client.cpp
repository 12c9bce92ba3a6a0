#include "discord_client.h"

#include <curl/curl.h>

#include "vl/settings.h"

namespace vs {
namespace {

struct Sink {
  std::string* body;
  std::size_t cap;
};

size_t write_capped(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t len = size * n;
  size_t room = sink->cap - sink->body->size();
  if (len > room) {
    sink->body->append(data, room);
    return 0;  // ends the transfer; what was read is the answer
  }
  sink->body->append(data, len);
  return len;
}

}  // namespace

vl::Result<OutboundAnswer> DiscordClient::post_form(const std::string& url, std::string_view form,
                                                    std::size_t cap) const {
  std::string body(form);
  return exchange(url, &body, {}, cap);
}

vl::Result<OutboundAnswer> DiscordClient::get(const std::string& url, std::string_view bearer,
                                              std::size_t cap) const {
  return exchange(url, nullptr, bearer, cap);
}

vl::Result<OutboundAnswer> DiscordClient::exchange(const std::string& url, const std::string* form,
                                                   std::string_view bearer, std::size_t cap) const {
  CURL* h = curl_easy_init();
  if (!h) return vl::fail("curl: cannot start a transfer");
  OutboundAnswer answer;
  Sink sink{&answer.body, cap};
  curl_slist* headers = nullptr;
  if (!bearer.empty()) headers = curl_slist_append(headers, ("Authorization: Bearer " + std::string(bearer)).c_str());
  if (form) headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
  headers = curl_slist_append(headers, "Expect:");

  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  share_.attach(h);
  // Plain http exists only so the test variant can talk to fakes on loopback.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, vl::settings::test_build() ? "http,https" : "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, kTimeoutMs);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, vl::settings::user_agent().c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  if (const auto& ca = vl::settings::outbound_ca_file(); !ca.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_capped);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  if (form) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, form->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form->size()));
  }

  CURLcode rc = curl_easy_perform(h);
  bool capped = rc == CURLE_WRITE_ERROR && answer.body.size() == cap;
  if (rc == CURLE_OK || capped) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(h);
  if (rc != CURLE_OK && !capped) return vl::fail(std::string("curl: ") + curl_easy_strerror(rc));
  return answer;
}

}  // namespace vs
