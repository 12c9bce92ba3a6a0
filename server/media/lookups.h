#pragma once
// The lookups behind "/enrich" and "/commons": lyrics, artwork and Commons
// audio, one file each (lyrics.cpp, artwork.cpp, commons.cpp), every
// outbound request through one fetch; and the gate on how many run at once.
#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/artwork.h"
#include "media/commons.h"
#include "media/lyrics.h"
#include "vl/result.h"

namespace vs::tracks {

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
