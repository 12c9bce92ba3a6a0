/*
 * Keeps sessions in a map from token digest to account name and end time. Each method holds the
 * mutex for its whole run and hands out copies, so callers never keep a reference into the map. An
 * expired session stays stored until it is ended or replaced, or until start sweeps it out.
 */
#include "store/sessions.h"

namespace vs {

// An expired entry is only reported as absent; this const lookup leaves it in the map.
std::optional<Session> Sessions::live(const std::string& digest, Clock::time_point now) const {
  std::lock_guard l(mu_);
  auto it = by_digest_.find(digest);
  if (it == by_digest_.end() || now > it->second.Until) return std::nullopt;
  return it->second;
}

std::optional<Session> Sessions::find(const std::string& digest) const {
  std::lock_guard l(mu_);
  auto it = by_digest_.find(digest);
  if (it == by_digest_.end()) return std::nullopt;
  return it->second;
}

void Sessions::start(const std::string& digest, Session session, Clock::time_point now) {
  std::lock_guard l(mu_);
  // Strictly earlier, to agree with live: a session ending exactly now is still valid and stays.
  std::erase_if(by_digest_, [&](const auto& entry) { return entry.second.Until < now; });
  by_digest_[digest] = std::move(session);
}

void Sessions::put(const std::string& digest, Session session) {
  std::lock_guard l(mu_);
  by_digest_[digest] = std::move(session);
}

void Sessions::end(const std::string& digest) {
  std::lock_guard l(mu_);
  by_digest_.erase(digest);
}

void Sessions::end_all(const std::string& user, const std::string& keep) {
  std::lock_guard l(mu_);
  std::erase_if(by_digest_, [&](const auto& entry) { return entry.second.User == user && entry.first != keep; });
}

// Only the name inside each session changes; the digests stay, so tokens already given out keep
// working.
std::vector<std::string> Sessions::rename(const std::string& from, const std::string& to) {
  std::lock_guard l(mu_);
  std::vector<std::string> moved;
  for (auto& [key, session] : by_digest_)
    if (session.User == from) {
      session.User = to;
      moved.push_back(key);
    }
  return moved;
}

void Sessions::restore(const std::vector<std::string>& moved, const std::string& user) {
  std::lock_guard l(mu_);
  for (const auto& key : moved) {
    auto it = by_digest_.find(key);
    // A session ended since the rename is skipped, not brought back.
    if (it != by_digest_.end()) it->second.User = user;
  }
}

std::size_t Sessions::size() const {
  std::lock_guard l(mu_);
  return by_digest_.size();
}

}  // namespace vs
