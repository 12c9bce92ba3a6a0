#pragma once
// Checks a detached Ed25519 signature over bytes that arrive piece by piece,
// so a large file is verified without being held in memory. The signature is
// the ordinary one over the whole message, as `openssl pkeyutl -sign -rawin`
// makes it.
#include <memory>
#include <string_view>

namespace vl::shell {

class Ed25519Stream {
 public:
  // public_key: the raw 32 bytes; signature: the raw 64 bytes. Wrong sizes
  // or a key that is no valid point make every verify() false.
  Ed25519Stream(std::string_view public_key, std::string_view signature);
  ~Ed25519Stream();
  Ed25519Stream(const Ed25519Stream&) = delete;
  Ed25519Stream& operator=(const Ed25519Stream&) = delete;

  void update(std::string_view piece);
  // Whether the signature holds for every piece given; the object is spent.
  bool verify();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vl::shell
