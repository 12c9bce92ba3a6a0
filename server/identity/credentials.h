#pragma once
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vs {

inline constexpr int kHashRounds = 600'000;
inline constexpr std::size_t kMinPassword = 8;
inline constexpr std::size_t kMaxPassword = 256;
inline constexpr std::size_t kMaxLogin = 254;

// PBKDF2-HMAC-SHA256 over the password with the salt text itself (not decoded)
// as salt; 64 lower-case hex digits, or "" when the derivation fails (which
// never equals a stored hash).
std::string hash(std::string_view password, std::string_view salt);

// True when the stored hash is non-empty and equals the derived one, compared
// in constant time.
bool hash_matches(std::string_view derived, std::string_view stored);

// Password requests per key (a client address, or an account for the
// password checks of a signed-in caller): at most kMaxRequests counted within
// any kWindow. A refused request leaves every list as it was. It has a lock
// of its own, taken after the server lock and alone: a caller may hold the
// server lock shared.
class PasswordAttempts {
 public:
  using Clock = std::chrono::system_clock;  // the server's clock
  static constexpr std::size_t kMaxRequests = 12;
  static constexpr auto kWindow = std::chrono::seconds(60);
  // Addresses beyond this many are checked for lists that no longer count, and
  // those are dropped; their next request starts from an empty list either way.
  static constexpr std::size_t kSweepAbove = 4096;

  // Counts the request and gives true, or gives false when the limit is reached.
  bool admit(const std::string& address, Clock::time_point now);
  // The same for a request counted under several keys: admitted only when
  // every key has room, and then counted under each.
  bool admit_all(const std::vector<std::string>& keys, Clock::time_point now);

  std::size_t addresses() {
    std::lock_guard lock(mu_);
    return by_address_.size();
  }

 private:
  std::mutex mu_;
  std::map<std::string, std::vector<Clock::time_point>> by_address_;
};

}  // namespace vs
