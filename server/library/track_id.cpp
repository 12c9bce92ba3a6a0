/*
 * Accepts a string only if all of it is a listed prefix followed by the characters and length that
 * prefix allows.
 */
#include "library/track_id.h"

#include <re2/re2.h>

namespace vs {

bool track_id_ok(std::string_view id) {
  // Static, so the pattern is compiled once, on the first call.
  static const re2::RE2 grammar(
      "^(local:[a-f0-9-]{36}|vl:[0-9a-f]{24}|wc:[0-9]{1,14}|dz:[0-9]{1,14}|ref:[0-9]{1,2}|"
      "ytm?:[a-zA-Z0-9_-]{11}|sc:[a-zA-Z0-9_-]{1,32}|am:[0-9]{1,14}|au:[a-zA-Z0-9_-]{1,32}|"
      "ia:[a-zA-Z0-9._-]{1,80}|jm:[0-9]{1,14}|sp:[a-zA-Z0-9]{1,32}|ym:[0-9]{1,14}|"
      "vk:[a-zA-Z0-9_-]{1,32}|bc:[a-zA-Z0-9_-]{1,32})$");
  return re2::RE2::FullMatch(id, grammar);
}

}  // namespace vs
