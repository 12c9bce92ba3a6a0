#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/records.h"
#include "catalog/source.h"

namespace vl::catalog {

// YouTube's results page ("yt").
const CatalogSource& youtube_source();

// The initial-data document of a results page (already UTF-8): the one JSON
// value after the first "var ytInitialData = ", the rest of the page unread.
Result<nlohmann::json> youtube_initial_data(std::string_view page);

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

}  // namespace vl::catalog
