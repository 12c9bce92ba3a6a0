#pragma once
#include <string>
#include <string_view>

namespace vs {

// PKCE challenge of method S256: SHA-256 of the verifier's characters in
// unpadded base64url.
std::string pkce_challenge(std::string_view verifier);

}  // namespace vs
