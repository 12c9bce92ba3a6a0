#pragma once
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vl::catalog {

// How long a relayed archive answer may be kept by the page ("max-age"); an
// item's chosen file is kept as long, so both see a changed item alike.
inline constexpr std::chrono::seconds kStreamMaxAge{180};
// Items kept at once: a listener seeks within a few tracks, and a search
// never fills this on its own.
inline constexpr std::size_t kMostArchiveItems = 64;

// An item's audio file and the content type announced for it.
struct ArchiveFile {
  std::string name;
  std::string content_type;
};

// What a stream needs of an item's metadata, so that a seek's range is one
// exchange with the archive and not two. It belongs to one client of the
// client cache and goes with it when the proxy string changes; an entry
// lasts kStreamMaxAge from its fetch. Only a good choice is kept.
class ArchiveItems {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ArchiveItems(Clock::duration life = kStreamMaxAge, std::size_t most = kMostArchiveItems)
      : life_(life), most_(most) {}
  ArchiveItems(const ArchiveItems&) = delete;
  ArchiveItems& operator=(const ArchiveItems&) = delete;

  // The item's file while its entry is young enough; an old one is dropped.
  std::optional<ArchiveFile> find(std::string_view identifier, Clock::time_point now = Clock::now());
  // Keeps the file chosen from metadata fetched at `fetched`; when full, the
  // oldest entry makes room.
  void keep(std::string_view identifier, ArchiveFile file, Clock::time_point fetched = Clock::now());
  // Drops the item's entry (its file has gone from the archive).
  void forget(std::string_view identifier);

 private:
  struct Entry {
    ArchiveFile file;
    Clock::time_point fetched;
  };

  const Clock::duration life_;
  const std::size_t most_;
  std::mutex mu_;
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace vl::catalog
