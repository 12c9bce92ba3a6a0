/*
 * Each answer is stored with the moment it goes stale, under one lock for all callers; a stale
 * entry is hidden from readers but stays in the map until it is overwritten or evicted.
 */
#include "media/answer_cache.h"

namespace vs::tracks {

AnswerCache::AnswerCache(Clock clock) : clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

std::optional<std::string> AnswerCache::cached(const std::string& key) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(key);
  // The deadline itself is already too late: stored at minute 0, an entry misses at minute 20.
  if (it == entries_.end() || !(it->second.until > clock_())) return std::nullopt;
  return it->second.data;
}

void AnswerCache::put(const std::string& key, std::string data) {
  std::lock_guard lock(mu_);
  auto now = clock_();
  // Replacing a present key does not grow the map, so it evicts nothing.
  if (!entries_.contains(key) && entries_.size() >= kEntries) {
    // No age or use order is kept; a stale entry goes first when there is one.
    auto victim = entries_.begin();
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (!(it->second.until > now)) {
        victim = it;
        break;
      }
    entries_.erase(victim);
  }
  entries_[key] = Memo{now + kFresh, std::move(data)};
}

std::size_t AnswerCache::size() {
  std::lock_guard lock(mu_);
  return entries_.size();
}

}  // namespace vs::tracks
