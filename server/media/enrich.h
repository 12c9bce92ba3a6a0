#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vl/result.h"

namespace vs::tracks {

struct LyricsAnswer {
  std::string source;
  std::string synced;
  std::string text;
};

struct ArtworkAnswer {
  std::string image;
  // Present only when the album page was read.
  std::optional<std::string> motion;
};

struct CommonsTrack {
  std::string Album;
  std::string Artist;
  std::string ID;
  std::string Title;
  std::string stream;
};

// One LRCLIB search hit.
struct LyricsEntry {
  std::string ArtistName;
  std::string TrackName;
  std::string PlainLyrics;
  std::string SyncedLyrics;
  double Duration = 0;
};

// Where the outside services are.
struct Services {
  std::string lyrics_search;   // LRCLIB search endpoint
  std::string itunes_search;   // iTunes search endpoint
  std::string album_pages;     // Apple Music web origin: scheme and host, no path
  std::string motion_domain;   // Apple's media-delivery domain
  std::string commons_api;     // Wikimedia Commons API endpoint
  std::string commons_upload;  // Wikimedia's upload host
};

// One outbound GET of a lookup under the lookup's deadline: the body when the
// service answered exactly 200, cut after cap bytes.
using Fetch = std::function<vl::Result<std::string>(const std::string& url, std::size_t cap)>;

inline constexpr std::size_t kSearchCap = 3 << 20;
inline constexpr std::size_t kAlbumPageCap = 7 << 20;
inline constexpr double kDurationSlack = 2;

// The lookups of one request; every outbound request goes through fetch.
class Lookups {
 public:
  Lookups(const Services& services, Fetch fetch) : services_(services), fetch_(std::move(fetch)) {}

  std::optional<LyricsAnswer> lyrics(std::string_view artist, std::string_view title, double duration);
  std::optional<ArtworkAnswer> artwork(std::string_view artist, std::string_view title, std::string_view album,
                                       double duration);
  // Null (nullopt) on a failed lookup or an id that is not a number; an empty
  // list when nothing qualified.
  std::optional<std::vector<CommonsTrack>> commons(std::string_view id, std::string_view q);

 private:
  vl::Result<std::string> get(const std::string& base, const std::map<std::string, std::string>& query,
                              std::size_t cap);

  const Services& services_;
  Fetch fetch_;
};

// The first synced qualifying hit, else the first qualifying hit.
std::optional<LyricsEntry> exact_lyrics(const std::vector<LyricsEntry>& entries, std::string_view artist,
                                        std::string_view title, double duration);

// The first animated-cover playlist in the album page's data, or empty.
std::string motion(std::string_view json, std::string_view domain);

// Text of the album page's embedded data script, if there is one.
std::optional<std::string> album_page_data(std::string_view page);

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

// Slots for lookups running at the same time, taken without waiting.
class Gate {
 public:
  static constexpr int kSlots = 12;

  bool take();
  void give();

 private:
  std::atomic<int> used_{0};
};

}  // namespace vs::tracks
