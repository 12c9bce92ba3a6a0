#pragma once
// What every browser sign-in provider offers the sign-in: whether this server
// offers it, and who the user is once the provider sends the browser back.
#include <string>
#include <string_view>

#include "http/request.h"
#include "vl/result.h"

namespace vs {

// Who the provider says the user is: its user id and user name (may be empty).
struct ProviderUser {
  std::string id;
  std::string name;
};

class SignInProvider {
 public:
  virtual ~SignInProvider() = default;
  // The name the sign-in's requests and stored accounts know it by.
  virtual std::string_view name() const = 0;
  // Offered by this server (a provider may need a setting).
  virtual bool on() const = 0;
  // The user of a provider return, asked without the sign-in lock. state names
  // the attempt; verifier is the attempt's PKCE verifier where it has one. An
  // empty id means the provider named nobody.
  virtual vl::Result<ProviderUser> user(const Request& ret, std::string_view state,
                                        std::string_view verifier) const = 0;
};

}  // namespace vs
