#pragma once
// The lookups' answers kept by request address, shared by every request.
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace vs::tracks {

// Answers stored by request address for 20 minutes, at most 256 of them.
class AnswerCache {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::size_t kEntries = 256;
  static constexpr std::chrono::minutes kFresh{20};

  explicit AnswerCache(Clock clock = {});

  std::optional<std::string> cached(const std::string& key);
  void put(const std::string& key, std::string data);
  std::size_t size();

 private:
  struct Memo {
    std::chrono::steady_clock::time_point until;
    std::string data;
  };
  std::mutex mu_;  // one map operation at a time; never held during a lookup
  std::unordered_map<std::string, Memo> entries_;
  Clock clock_;
};

}  // namespace vs::tracks
