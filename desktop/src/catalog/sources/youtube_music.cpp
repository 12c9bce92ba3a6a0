/*
 * Posts a JSON search and collects tracks from wherever list items sit in the answer, without
 * relying on the layout around them. parse_ytmusic walks the whole tree and hands each list item
 * to take_item, which picks the id, title, artist, album, length and cover. The track list and the
 * set of seen ids are shared through the recursion: one enforces the limit, the other drops
 * repeats.
 */
#include "catalog/sources/youtube_music.h"

#include <array>

#include "catalog/client.h"
#include "catalog/sources/shared.h"
#include "vl/settings.h"
#include "vl/text.h"

namespace vl::catalog {
namespace {

constexpr std::size_t kVideoIdBytes = 11;
// The most tracks one search gives.
constexpr std::size_t kYouTubeMusicLimit = 25;
constexpr const char* kRuns = "/musicResponsiveListItemFlexColumnRenderer/text/runs";

// Run texts that only separate or label the others.
bool filler(std::string_view text) {
  // Compared with the whole trimmed text, so a longer name that merely contains "Song" is not
  // filler.
  static constexpr std::array<std::string_view, 7> kFiller = {"",      "\xC2\xB7", "\xE2\x80\xA2", "Song",
                                                              "Video", "Трек",     "Видео"};
  for (auto f : kFiller)
    if (text == f) return true;
  return false;
}

// Play and view counts.
bool count_text(std::string_view text) {
  // The Russian words are stems, so "просмотр" also finds "10 млн просмотров" whatever the ending.
  for (std::string_view word : {"views", "просмотр", "plays", "прослуш"})
    if (text.find(word) != std::string_view::npos) return true;
  return false;
}

std::optional<std::string> video_id(const nlohmann::json& v) {
  // A text found here wins even if its length is wrong: take_item then drops the item, and the
  // runs are not consulted.
  if (auto id = as_text(at_pointer(v, "/playlistItemData/videoId"))) return id;
  const auto& columns = member(v, "flexColumns");
  if (!columns.is_array()) return std::nullopt;
  for (const auto& column : columns) {
    const auto& runs = at_pointer(column, kRuns);
    if (!runs.is_array()) continue;
    for (const auto& run : runs)
      if (auto id = as_text(at_pointer(run, "/navigationEndpoint/watchEndpoint/videoId"))) return id;
  }
  return std::nullopt;
}

void take_item(const nlohmann::json& v, std::vector<CatalogTrack>& tracks, std::set<std::string>& seen) {
  auto id = video_id(v);
  if (!id || id->size() != kVideoIdBytes) return;
  // The id is recorded before the title is known, so a later item with the same id is dropped even
  // if this one gives no track.
  if (!seen.insert(*id).second) return;
  const auto& columns = member(v, "flexColumns");
  // Indexing a const array past its end is undefined in nlohmann's JSON, hence the emptiness test
  // before columns[0].
  const bool has_columns = columns.is_array() && !columns.empty();
  std::string title;
  if (has_columns)
    if (auto t = as_text(at_pointer(columns[0], std::string(kRuns) + "/0/text"))) title = text::trim(*t);
  std::vector<std::string> kept;
  std::uint64_t duration = 0;
  if (columns.is_array() && columns.size() >= 2) {
    const auto& runs = at_pointer(columns[1], kRuns);
    if (runs.is_array()) {
      for (const auto& run : runs) {
        auto t = as_text(member(run, "text"));
        if (!t) continue;
        std::string_view text = text::trim(*t);
        if (filler(text)) continue;
        // The last length wins: "1:00", "A", "2:00" gives 120 and leaves only "A" as a name.
        if (auto d = parse_duration(text)) {
          duration = *d;
          continue;
        }
        if (count_text(text)) continue;
        // What is left is read by position: first the artist, last the album. "Artist A", "&",
        // "Artist C", "Album B" gives Artist A and Album B, the middle texts being ignored; a
        // single text is the artist and leaves the album empty.
        kept.emplace_back(text);
      }
    }
  }
  std::string art;
  const auto& thumbnails = at_pointer(v, "/thumbnail/musicThumbnailRenderer/thumbnail/thumbnails");
  if (thumbnails.is_array() && !thumbnails.empty())
    if (auto url = as_text(member(thumbnails.back(), "url"))) art = std::move(*url);
  if (title.empty()) return;  // the id stays seen
  CatalogTrack track;
  track["ID"] = "ytm:" + *id;
  track["Title"] = std::move(title);
  track["Artist"] = kept.empty() ? std::string("YouTube Music") : kept.front();
  track["Album"] = kept.size() >= 2 ? kept.back() : std::string();
  track["duration"] = duration;
  track["art"] = std::move(art);
  tracks.push_back(std::move(track));
}

Result<std::vector<CatalogTrack>> search_youtube_music(const http::Client& client, const std::string& query) {
  OutboundRequest request;
  request.method = "POST";
  request.url = settings::youtube_music_base() + "/youtubei/v1/search?prettyPrint=false";
  // Named explicitly: libcurl would call the body a form.
  request.headers = {{"User-Agent", kYouTubeUserAgent}, {"Content-Type", "application/json"}};
  request.body = youtube_music_body(query, settings::youtube_music_client_version());
  auto answer = fetch_json(client, request);
  if (!answer) return std::unexpected(answer.error());
  std::vector<CatalogTrack> tracks;
  // Lives for one search, so repeats are dropped within an answer but not between searches.
  std::set<std::string> seen;
  parse_ytmusic(*answer, tracks, seen);
  return tracks;
}

class YouTubeMusic final : public CatalogSource {
 public:
  std::string_view code() const override { return "ytm"; }
  bool through_relay() const override { return false; }
  Result<std::vector<CatalogTrack>> search(const http::Client& client, const std::string& query) const override {
    return search_youtube_music(client, query);
  }
};

}  // namespace

const CatalogSource& youtube_music_source() {
  static const YouTubeMusic source;
  return source;
}

std::string youtube_music_body(const std::string& query, const std::string& client_version) {
  nlohmann::json body = {
      {"context",
       {{"client", {{"clientName", "WEB_REMIX"}, {"clientVersion", client_version}, {"gl", "RU"}, {"hl", "ru"}}}}},
      {"params", "EgWKAQIIAWoKEAkQBRAKEAMQBA=="},
      {"query", query},
  };
  // With the replace handler, invalid UTF-8 in the query becomes U+FFFD; the default handler would
  // throw. Other non-ASCII text is written as it is, not escaped.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void parse_ytmusic(const nlohmann::json& node, std::vector<CatalogTrack>& tracks, std::set<std::string>& seen) {
  if (node.is_array()) {
    for (const auto& element : node) {
      // Tested before each child, so once the list is full every level of the recursion returns
      // without visiting more.
      if (tracks.size() >= kYouTubeMusicLimit) return;
      parse_ytmusic(element, tracks, seen);
    }
  } else if (node.is_object()) {
    // The item itself is taken before its members are walked, so its track precedes those of any
    // items nested inside it.
    if (auto it = node.find("musicResponsiveListItemRenderer"); it != node.end()) take_item(*it, tracks, seen);
    // nlohmann's objects iterate in ascending byte order of their keys.
    for (const auto& [key, value] : node.items()) {
      if (tracks.size() >= kYouTubeMusicLimit) return;
      parse_ytmusic(value, tracks, seen);
    }
  }
}

}  // namespace vl::catalog
