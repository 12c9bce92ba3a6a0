/*
 * Turns a signed token into a user. ssoID supplies the key file's text and the current time, and
 * sso_identity checks the signature first and the claims after it. Each refusal gives the same
 * text, "sso", so the caller cannot tell which check failed.
 */
#include "sso.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "../form.h"
#include "../jwt.h"
#include "vl/settings.h"

namespace vs {

vl::Result<ProviderUser> sso_identity(std::string_view token, std::string_view state, std::string_view pem,
                                      double now) {
  JwtExpect expect{signin::host_of(signin::public_address()), vl::settings::sso_issuer(), now};
  auto claims = verify_rs256(token, pem, expect);
  if (!claims) return vl::fail("sso");
  auto sub = claims->find("sub");
  if (sub == claims->end() || sub->second.empty()) return vl::fail("sso");
  auto type = claims->find("type");
  if (type == claims->end() || type->second != "sso") return vl::fail("sso");
  // Ties the token to one attempt: without this, a valid token issued for another attempt would be
  // accepted here.
  auto st = claims->find("state");
  if (st == claims->end() || st->second != state) return vl::fail("sso");
  auto name = claims->find("preferred_username");
  // The user name is optional; only sub has to be there.
  return ProviderUser{sub->second, name == claims->end() ? std::string() : name->second};
}

bool SsoSignIn::on() const {
  // Tells only that a path is set; whether the file opens shows first in ssoID.
  const char* key = std::getenv("SSO_PUBLIC_KEY");
  return key && *key;
}

vl::Result<ProviderUser> SsoSignIn::user(const Request& ret, std::string_view state, std::string_view) const {
  return ssoID(ret.query.get("sso_token"), state);
}

vl::Result<ProviderUser> ssoID(std::string_view token, std::string_view state) {
  const char* path = std::getenv("SSO_PUBLIC_KEY");
  if (!path || !*path) return vl::fail("sso");
  std::ifstream in(path, std::ios::binary);
  if (!in) return vl::fail("sso");
  std::ostringstream pem;
  pem << in.rdbuf();
  if (!in && !in.eof()) return vl::fail("sso");
  // JWT times count seconds since the Unix epoch, so the clock is given in that unit.
  double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  return sso_identity(token, state, pem.str(), now);
}

}  // namespace vs
