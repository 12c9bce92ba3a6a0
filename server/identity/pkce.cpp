/*
 * Hashes the verifier and encodes the raw digest bytes: 32 bytes give 43 characters.
 */
#include "pkce.h"

#include "base64url.h"
#include "vl/crypto.h"

namespace vs {

std::string pkce_challenge(std::string_view verifier) {
  auto d = vl::sha256(verifier);
  return base64url_encode(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

}  // namespace vs
