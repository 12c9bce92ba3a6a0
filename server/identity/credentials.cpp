/*
 * Derives and compares password hashes, and limits password requests by keeping the times of
 * recent ones per key. admit_all does its check and its counting under one lock, so parallel
 * requests cannot share the last free place.
 */
#include "identity/credentials.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

#include "vl/crypto.h"
#include "vl/hex.h"

namespace vs {

std::string hash(std::string_view password, std::string_view salt) {
  std::array<std::uint8_t, 32> out{};
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), kHashRounds,
                        EVP_sha256(), static_cast<int>(out.size()), out.data()) != 1)
    return "";
  return vl::hex(out);
}

bool hash_matches(std::string_view derived, std::string_view stored) {
  return !stored.empty() && !derived.empty() && vl::equal_secret(derived, stored);
}

bool PasswordAttempts::admit(const std::string& address, Clock::time_point now) { return admit_all({address}, now); }

bool PasswordAttempts::admit_all(const std::vector<std::string>& keys, Clock::time_point now) {
  std::lock_guard lock(mu_);
  // Copies the times less than 60 seconds old; one exactly 60 seconds old no longer counts.
  auto recent = [&](const std::string& key) {
    std::vector<Clock::time_point> kept;
    auto it = by_address_.find(key);
    if (it != by_address_.end())
      for (auto t : it->second)
        if (now - t < kWindow) kept.push_back(t);
    return kept;
  };
  // All keys are checked before any is counted, so one full key leaves the others unchanged.
  for (const auto& key : keys)
    if (recent(key).size() >= kMaxRequests) return false;
  for (const auto& key : keys) {
    auto kept = recent(key);
    kept.push_back(now);
    auto it = by_address_.find(key);
    if (it != by_address_.end()) {
      it->second = std::move(kept);
      continue;
    }
    // Runs only before a new key is added, so requests under known keys avoid the full scan.
    if (by_address_.size() >= kSweepAbove)
      std::erase_if(by_address_, [&](const auto& entry) {
        return std::none_of(entry.second.begin(), entry.second.end(), [&](auto t) { return now - t < kWindow; });
      });
    by_address_.emplace(key, std::move(kept));
  }
  return true;
}

}  // namespace vs
