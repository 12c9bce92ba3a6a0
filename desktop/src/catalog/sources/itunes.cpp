/*
 * Searches songs through the iTunes search and reads the "results" array into track records. An
 * item is refused only for its id: names and the link are copied as they come, null included,
 * while the duration and the art get a default when they cannot be read.
 */
#include "catalog/sources/itunes.h"

#include "catalog/client.h"
#include "vl/settings.h"

namespace vl::catalog {
namespace {

constexpr const char* kLimit = "25";

std::optional<CatalogTrack> parse_itunes_track(const nlohmann::json& item) {
  auto id = unsigned_integer(member(item, "trackId"));
  if (!id) return std::nullopt;
  auto art = as_text(member(item, "artworkUrl100"));
  auto millis = unsigned_integer(member(item, "trackTimeMillis"));
  CatalogTrack track;
  track["ID"] = "am:" + std::to_string(*id);
  track["Title"] = member(item, "trackName");
  track["Artist"] = member(item, "artistName");
  track["Album"] = member(item, "collectionName");
  // Milliseconds are cut to whole seconds, not rounded: 215999 gives 215 and 999 gives 0. A
  // missing or negative time also gives 0.
  track["duration"] = millis ? *millis / 1000 : 0;
  // Asks for larger art by rewriting the size in the address, wherever it occurs. An address
  // without "100x100bb" stays as it is, and a value that is not a text becomes "".
  track["art"] = art ? replace_all(std::move(*art), "100x100bb", "400x400bb") : "";
  track["link"] = member(item, "trackViewUrl");
  return track;
}

// The whole search: one request, its "results" through collect_itunes_tracks.
Result<std::vector<CatalogTrack>> search_itunes(const http::Client& client, const std::string& query) {
  OutboundRequest request;
  request.url = settings::itunes_search();
  request.query = {{"term", query}, {"entity", "song"}, {"limit", kLimit}};
  auto answer = fetch_json(client, request);
  if (!answer) return std::unexpected(answer.error());
  const auto& results = member(*answer, "results");
  // An empty array passes this check and gives an empty list, not an error.
  if (!results.is_array()) return fail("no itunes data");
  return collect_itunes_tracks(results);
}

class ITunes final : public CatalogSource {
 public:
  std::string_view code() const override { return "am"; }
  bool through_relay() const override { return false; }
  Result<std::vector<CatalogTrack>> search(const http::Client& client, const std::string& query) const override {
    return search_itunes(client, query);
  }
};

}  // namespace

const CatalogSource& itunes_source() {
  static const ITunes source;
  return source;
}

std::vector<CatalogTrack> collect_itunes_tracks(const nlohmann::json& items) {
  return collect(items, parse_itunes_track);
}

}  // namespace vl::catalog
