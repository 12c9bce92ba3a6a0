#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../records.h"
#include "../source.h"

namespace vl {

// YouTube's results page ("yt").
const CatalogSource& youtube_source();

// The at most this many videos a search gives.
inline constexpr std::size_t kYouTubeLimit = 25;

// The browser a YouTube or YouTube Music request says it comes from.
inline constexpr const char* kYouTubeUserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64)";

// Seconds of "m:ss" or "h:mm:ss" (white space around trimmed; each piece an
// optional "+" and digits; minutes and seconds not limited to 59); nothing for
// any other text, and for a total that does not fit 64 bits.
std::optional<std::uint64_t> parse_duration(std::string_view text);

Result<std::vector<CatalogTrack>> search_youtube(const http::Client& client, const std::string& query);

// The initial-data document of a results page (already UTF-8): the one JSON
// value after the first "var ytInitialData = ", the rest of the page unread.
Result<nlohmann::json> youtube_initial_data(std::string_view page);

// One element of a section's contents with its five required parts.
std::optional<CatalogTrack> parse_youtube_video(const nlohmann::json& element);

// The accepted videos of the sections, produced one at a time until count
// of them have been given or the sections end.
class YouTubeVideoItems {
 public:
  YouTubeVideoItems(const nlohmann::json& sections, std::size_t count) : sections_(sections), left_(count) {}
  std::optional<CatalogTrack> next();

 private:
  const nlohmann::json& sections_;
  std::size_t left_;
  std::size_t section_ = 0;
  const nlohmann::json* contents_ = nullptr;
  std::size_t element_ = 0;
};

inline YouTubeVideoItems youtube_video_items(const nlohmann::json& sections, std::size_t count) {
  return YouTubeVideoItems(sections, count);
}

std::vector<CatalogTrack> collect_youtube_videos(const nlohmann::json& sections, std::size_t count);

}  // namespace vl
