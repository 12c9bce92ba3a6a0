#include "identity/credentials.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "vl/crypto.h"
#include "vl/hex.h"

namespace vs {

std::string hash(std::string_view password, std::string_view salt) {
  std::array<std::uint8_t, 32> out{};
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                        kHashRounds, EVP_sha256(), static_cast<int>(out.size()), out.data()) != 1)
    return "";
  return vl::hex(out);
}

namespace {

// Derivations running at once: half the cores, at least one.
class DeriveGate {
 public:
  DeriveGate() : free_(std::max(1u, std::thread::hardware_concurrency() / 2)) {}
  void enter() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return free_ > 0; });
    --free_;
  }
  void leave() {
    {
      std::lock_guard lock(mu_);
      ++free_;
    }
    cv_.notify_one();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  unsigned free_;
};

}  // namespace

std::string derive(std::string_view password, std::string_view salt) {
  static DeriveGate gate;
  gate.enter();
  std::string out = hash(password, salt);
  gate.leave();
  return out;
}

bool hash_matches(std::string_view derived, std::string_view stored) {
  return !stored.empty() && !derived.empty() && vl::equal_secret(derived, stored);
}

bool PasswordAttempts::admit(const std::string& address, Clock::time_point now) {
  auto it = by_address_.find(address);
  std::vector<Clock::time_point> kept;
  if (it != by_address_.end())
    for (auto t : it->second)
      if (now - t < kWindow) kept.push_back(t);
  if (kept.size() >= kMaxRequests) return false;
  kept.push_back(now);
  if (it != by_address_.end()) {
    it->second = std::move(kept);
  } else {
    if (by_address_.size() >= kSweepAbove)
      std::erase_if(by_address_, [&](const auto& entry) {
        return std::none_of(entry.second.begin(), entry.second.end(),
                            [&](auto t) { return now - t < kWindow; });
      });
    by_address_.emplace(address, std::move(kept));
  }
  return true;
}


}  // namespace vs
