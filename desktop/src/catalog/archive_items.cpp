/*
 * A map behind one mutex remembers chosen files by identifier; find returns a copy, so its result
 * outlives the lock and later changes.
 */
#include "catalog/archive_items.h"

#include <algorithm>

namespace vl::catalog {

std::optional<ArchiveFile> ArchiveItems::find(std::string_view identifier, Clock::time_point now) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(identifier);
  if (it == entries_.end()) return std::nullopt;
  if (now - it->second.fetched >= life_) {
    entries_.erase(it);
    return std::nullopt;
  }
  return it->second.file;
}

void ArchiveItems::keep(std::string_view identifier, ArchiveFile file, Clock::time_point fetched) {
  // With no room at all the map stays empty, and the eviction below would have nothing to erase.
  if (most_ == 0) return;
  std::lock_guard lock(mu_);
  auto it = entries_.find(identifier);
  if (it == entries_.end()) {
    // Only a new identifier can push another out; refreshing a known one replaces its file and
    // fetch time in place.
    if (entries_.size() >= most_) {
      auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                     [](const auto& a, const auto& b) { return a.second.fetched < b.second.fetched; });
      entries_.erase(oldest);
    }
    it = entries_.emplace(std::string(identifier), Entry{}).first;
  }
  it->second = Entry{std::move(file), fetched};
}

void ArchiveItems::forget(std::string_view identifier) {
  std::lock_guard lock(mu_);
  if (auto it = entries_.find(identifier); it != entries_.end()) entries_.erase(it);
}

}  // namespace vl::catalog
