/*
 * Erases secret text in place, before its string lets go of the bytes.
 */
#include "relay/session_token.h"

#include <openssl/crypto.h>

namespace vl::relay {

void wipe_text(std::string& text) {
  // Must precede clear, after which size() would be 0.
  OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

void SessionToken::wipe() { wipe_text(value_); }

}  // namespace vl::relay
