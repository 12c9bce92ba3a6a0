/*
 * Fills in requests and sends them through one HTTP client set up at construction. Both public
 * calls end in exchange, which fails only when the transport does and looks at no status, so the
 * caller must check the status itself.
 */
#include "discord_client.h"

#include "vl/settings.h"

namespace vs {
namespace {

// Runs once per DiscordClient, so settings changed later do not reach an existing one.
vl::http::ClientOptions options() {
  vl::http::ClientOptions o;
  o.user_agent = vl::settings::user_agent();
  o.ca_file = vl::settings::outbound_ca_file();
  // Plain http exists only so the test variant can talk to fakes on loopback.
  o.protocols = vl::settings::test_build() ? "http,https" : "https";
  o.proxy.mode = vl::http::Proxy::Mode::environment;
  // The limit is per exchange: a sign-in makes two, so it may wait about 12 s.
  o.exchange = DiscordClient::kTimeout;
  return o;
}

}  // namespace

DiscordClient::DiscordClient() : client_(options()) {}

vl::Result<vl::http::Answer> DiscordClient::post_form(const std::string& url, std::string_view form,
                                                      std::size_t cap) const {
  vl::http::ClientRequest r;
  r.method = "POST";
  r.url = url;
  r.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  r.body = std::string(form);
  r.cap = cap;
  return exchange(std::move(r));
}

vl::Result<vl::http::Answer> DiscordClient::get(const std::string& url, std::string_view bearer,
                                                std::size_t cap) const {
  vl::http::ClientRequest r;
  r.url = url;
  // An empty bearer sends no Authorization header at all.
  if (!bearer.empty()) r.headers = {{"Authorization", "Bearer " + std::string(bearer)}};
  r.cap = cap;
  return exchange(std::move(r));
}

vl::Result<vl::http::Answer> DiscordClient::exchange(vl::http::ClientRequest request) const {
  auto answer = client_.send(request);
  if (!answer) return vl::fail("curl: " + answer.error().text);
  return answer;
}

}  // namespace vs
