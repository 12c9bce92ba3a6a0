#pragma once
#include <map>
#include <string>
#include <string_view>

#include "vl/result.h"

namespace vs {

// What a token must name besides a good signature.
struct JwtExpect {
  std::string audience;  // must be "aud" or one entry of it
  std::string issuer;    // must equal "iss"
  double now = 0;        // Unix seconds; "exp" must lie after it
};

// The claims of a verified token whose values are strings.
using JwtClaims = std::map<std::string, std::string, std::less<>>;

// Verifies a compact JSON Web Token signed with RS256 (no other algorithm is
// accepted) against the RSA public key in pem, and checks exp (required),
// nbf (when present), aud and iss.
vl::Result<JwtClaims> verify_rs256(std::string_view token, std::string_view pem, const JwtExpect& expect);

}  // namespace vs
