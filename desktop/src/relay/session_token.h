#pragma once
// The account's session token on its way to the relay. Every copy wipes its
// bytes when it goes, so the token does not linger in freed memory.
#include <string>
#include <string_view>

namespace vl::relay {

class SessionToken {
 public:
  SessionToken() = default;
  explicit SessionToken(std::string_view value) : value_(value) {}
  SessionToken(const SessionToken& other) : value_(other.value_) {}
  SessionToken& operator=(const SessionToken&) = delete;
  ~SessionToken() { wipe(); }

  std::string_view view() const { return value_; }
  void wipe();

 private:
  std::string value_;
};

// Overwrites the bytes of text with zeros in a way the compiler keeps.
void wipe_text(std::string& text);

}  // namespace vl::relay
