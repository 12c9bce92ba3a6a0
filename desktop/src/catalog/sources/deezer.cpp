/*
 * Serves Deezer's track search and its artist list, which is a chart when the query is blank. Both
 * paths send one request, find the array under "data" and read it item by item, leaving out the
 * items that lack their key member. Track members are copied with whatever type they have, while
 * artist members are brought to a text or a number.
 */
#include "catalog/sources/deezer.h"

#include "catalog/search.h"
#include "vl/settings.h"
#include "vl/text.h"

namespace vl::catalog {
namespace {

constexpr const char* kTrackLimit = "25";
constexpr const char* kArtistLimit = "30";
constexpr const char* kChartLimit = "60";

std::optional<CatalogTrack> parse_deezer_track(const nlohmann::json& item) {
  // Only an unsigned integer passes, 0 included; "43", -1 and 42.0 are refused.
  auto id = unsigned_integer(member(item, "id"));
  if (!id) return std::nullopt;
  const auto& album = member(item, "album");
  CatalogTrack track;
  track["ID"] = "dz:" + std::to_string(*id);
  track["Title"] = member(item, "title");
  // A missing member, or a member of something that is not an object, reads as null. An "artist"
  // that is the text "x" therefore gives a null Artist and does not refuse the track.
  track["Artist"] = member(member(item, "artist"), "name");
  track["Album"] = member(album, "title");
  track["duration"] = member(item, "duration");
  track["art"] = member(album, "cover_medium");
  return track;
}

std::optional<CatalogArtist> parse_deezer_artist(const nlohmann::json& item) {
  auto name = as_text(member(item, "name"));
  if (!name) return std::nullopt;
  auto art = as_text(member(item, "picture_medium"));
  // The fallback is for a medium picture that is not a text. An empty text counts as one, so ""
  // stays even when "picture" has an address.
  if (!art) art = as_text(member(item, "picture"));
  CatalogArtist artist;
  artist["name"] = std::move(*name);
  artist["art"] = art.value_or("");
  // A count that is missing, negative, fractional or a text becomes 0; the artist is kept.
  artist["fans"] = unsigned_integer(member(item, "nb_fan")).value_or(0);
  return artist;
}

// The chart's artists for a blank query, else the artists matching it.
Result<std::vector<CatalogArtist>> search_artists(const http::Client& client, const std::string& query) {
  // The trimmed query only chooses the request; the request carries it as it came.
  OutboundRequest request;
  if (text::trim(query).empty()) {
    request.url = settings::deezer_api() + "/chart/0/artists";
    request.query = {{"limit", kChartLimit}};
  } else {
    request.url = settings::deezer_api() + "/search/artist";
    request.query = {{"q", query}, {"limit", kArtistLimit}};
  }
  auto answer = fetch_json(client, request);
  if (!answer) return std::unexpected(answer.error());
  const auto& data = member(*answer, "data");
  // An answer without the array is an error, but an empty array is a success with an empty list.
  if (!data.is_array()) return fail("no artists");
  return collect_deezer_artists(data);
}

class Deezer final : public CatalogSource {
 public:
  std::string_view code() const override { return "dz"; }
  bool through_relay() const override { return true; }
  Result<std::vector<CatalogTrack>> search(const http::Client& client, const std::string& query) const override {
    OutboundRequest request;
    request.url = settings::deezer_api() + "/search";
    request.query = {{"q", query}, {"limit", kTrackLimit}};
    return search_items(client, request, "/data", "no data", collect_deezer_tracks);
  }
  // artist_source picks the first source that says true here, and Deezer stands first in the
  // table.
  bool has_artists() const override { return true; }
  Result<std::vector<CatalogArtist>> artists(const http::Client& client, const std::string& query) const override {
    return search_artists(client, query);
  }
};

}  // namespace

const CatalogSource& deezer_source() {
  static const Deezer source;
  return source;
}

std::vector<CatalogTrack> collect_deezer_tracks(const nlohmann::json& items) {
  return collect(items, parse_deezer_track);
}

std::vector<CatalogArtist> collect_deezer_artists(const nlohmann::json& items) {
  return collect(items, parse_deezer_artist);
}

}  // namespace vl::catalog
