#pragma once
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace vl::discord {

// The open presence connection, if any. The lock is held for a whole exchange.
struct DiscordRpc {
  std::mutex mu;
  bool poisoned = false;
  int fd = -1;
};

// Shows the current track in the chat app's profile, or clears it; true only
// when an update was written and a reply frame was read.
bool update_presence(DiscordRpc& rpc, bool enabled, const std::string& title, const std::string& artist,
                     const std::string& art, bool playing, bool show_art, bool show_time, double elapsed,
                     double duration);

// The update request for these inputs (pid and clock given, for tests).
nlohmann::json presence_request(const std::string& title, const std::string& artist, const std::string& art,
                                bool playing, bool show_art, bool show_time, double elapsed, double duration,
                                std::uint32_t pid, std::uint64_t now);
nlohmann::json clear_request(std::uint32_t pid);

}  // namespace vl::discord
