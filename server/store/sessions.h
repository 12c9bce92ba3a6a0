#pragma once
// The sign-in sessions, kept only in memory under the digest of their token,
// behind a lock of their own: a session check takes nothing else, so a
// refused request never waits for the server lock. Lock order: the server
// lock before this one; nothing is taken while this one is held.
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vs {

using Clock = std::chrono::system_clock;

struct Session {
  std::string User;  // account name
  Clock::time_point Until;
};

class Sessions {
 public:
  // The session of a digest while it lasts (until `Until`, included).
  std::optional<Session> live(const std::string& digest, Clock::time_point now) const;
  // The session of a digest, expired or not.
  std::optional<Session> find(const std::string& digest) const;
  // Drops the expired sessions and adds (or replaces) one.
  void start(const std::string& digest, Session session, Clock::time_point now);
  void put(const std::string& digest, Session session);
  void end(const std::string& digest);
  // Ends every session of the account but `keep`.
  void end_all(const std::string& user, const std::string& keep = {});
  // Moves the account's sessions to a new name; gives the digests moved.
  std::vector<std::string> rename(const std::string& from, const std::string& to);
  // Puts the sessions of these digests under `user` again.
  void restore(const std::vector<std::string>& moved, const std::string& user);
  std::size_t size() const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, Session> by_digest_;
};

}  // namespace vs
