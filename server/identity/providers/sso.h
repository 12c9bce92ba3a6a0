#pragma once
#include <string_view>

#include "provider.h"
#include "vl/result.h"

namespace vs {

// Verifies a single-sign-on token for the attempt named by state and gives its
// "sub" and "preferred_username". The key file named by SSO_PUBLIC_KEY is read
// anew at every call.
vl::Result<ProviderUser> ssoID(std::string_view token, std::string_view state);

// The same check against a given key and clock, for callers that have both.
vl::Result<ProviderUser> sso_identity(std::string_view token, std::string_view state, std::string_view pem, double now);

// The single sign-on as a sign-in provider: offered while SSO_PUBLIC_KEY names
// a key file; the return carries the token as "sso_token".
class SsoSignIn final : public SignInProvider {
 public:
  std::string_view name() const override { return "sso"; }
  bool on() const override;
  vl::Result<ProviderUser> user(const Request& ret, std::string_view state, std::string_view verifier) const override;
};

}  // namespace vs
