#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vs {

// Unpadded base64url (RFC 4648 section 5), as JSON Web Tokens and PKCE use it.
std::string base64url_encode(std::string_view bytes);

// Decodes unpadded base64url; nullopt for padding, foreign characters or an
// impossible length. Unused low bits of the last character are ignored.
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace vs
