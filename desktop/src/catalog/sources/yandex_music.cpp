/*
 * Turns a text query into one request for the first page of track results and shapes the JSON
 * answer into catalog records. YandexMusic::search gives search_items the request, the path of the
 * result array and collect_yandex_tracks, which runs parse_yandex_track over the items. Cover
 * links are built only for hosts named in the settings.
 */
#include "catalog/sources/yandex_music.h"

#include "catalog/search.h"
#include "vl/settings.h"

namespace vl::catalog {
namespace {

class YandexMusic final : public CatalogSource {
 public:
  std::string_view code() const override { return "ym"; }
  bool through_relay() const override { return false; }
  Result<std::vector<CatalogTrack>> search(const http::Client& client, const std::string& query) const override {
    OutboundRequest request;
    request.url = settings::yandex_music_api() + "/search";
    request.query = {{"text", query}, {"type", "track"}, {"page", "0"}};
    return search_items(client, request, "/result/tracks/results", "no tracks", collect_yandex_tracks);
  }
};

// The image hosts setting: names separated by blanks.
bool on_image_host(std::string_view uri) {
  std::string_view hosts = settings::yandex_image_hosts();
  while (!hosts.empty()) {
    auto start = hosts.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    hosts.remove_prefix(start);
    std::string_view host = hosts.substr(0, hosts.find(' '));
    hosts.remove_prefix(host.size());
    // The slash must follow the name directly: with img1.test set, img1.test/a passes, while
    // img1.test.evil/x and a bare img1.test do not. Case counts.
    if (uri.size() > host.size() && uri.starts_with(host) && uri[host.size()] == '/') return true;
  }
  return false;
}

std::optional<CatalogTrack> parse_yandex_track(const nlohmann::json& item) {
  auto id = unsigned_integer(member(item, "id"));
  auto title = as_text(member(item, "title"));
  auto artist = as_text(at_pointer(item, "/artists/0/name"));
  const auto& album = at_pointer(item, "/albums/0");
  auto album_id = unsigned_integer(member(album, "id"));
  // Only these four are required. Without an album title, length or cover the track is kept, with
  // null, 0 or an empty text there.
  if (!id || !title || !artist || !album_id) return std::nullopt;
  auto millis = unsigned_integer(member(item, "durationMs"));
  CatalogTrack track;
  track["ID"] = "ym:" + std::to_string(*id);
  track["Title"] = std::move(*title);
  track["Artist"] = std::move(*artist);
  track["Album"] = member(album, "title");
  // Whole seconds, rounded down: 215999 gives 215 and 999 gives 0.
  track["duration"] = millis ? *millis / 1000 : 0;
  track["art"] = yandex_cover(member(item, "coverUri"));
  track["link"] =
      settings::yandex_music_site() + "/album/" + std::to_string(*album_id) + "/track/" + std::to_string(*id);
  return track;
}

}  // namespace

const CatalogSource& yandex_music_source() {
  static const YandexMusic source;
  return source;
}

std::string yandex_cover(const nlohmann::json& cover_uri) {
  auto uri = as_text(cover_uri);
  // The host is matched against the raw text, before the scheme is added, so the setting holds
  // bare host names.
  if (!uri || !on_image_host(*uri)) return "";
  return "https://" + replace_all(std::move(*uri), "%%", "400x400");
}

std::vector<CatalogTrack> collect_yandex_tracks(const nlohmann::json& items) {
  return collect(items, parse_yandex_track);
}

}  // namespace vl::catalog
