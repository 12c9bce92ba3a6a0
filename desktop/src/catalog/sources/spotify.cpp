#include "spotify.h"

#include <cstdlib>

#include "vl/settings.h"
#include "vl/utf8.h"

namespace vl {
namespace {

constexpr const char* kLimit = "10";

class Spotify final : public CatalogSource {
 public:
  std::string_view code() const override { return "sp"; }
  bool through_relay() const override { return false; }
  Result<std::vector<CatalogTrack>> search(const http::Client& client, const std::string& query) const override {
    return search_spotify(client, query);
  }
};

const nlohmann::json& spotify_items(const nlohmann::json& answer) { return at_pointer(answer, "/tracks/items"); }

std::optional<CatalogTrack> spotify_track(const nlohmann::json& item) {
  auto id = as_text(member(item, "id"));
  if (!id) return std::nullopt;
  auto name = as_text(member(item, "name"));
  if (!name) return std::nullopt;
  auto artist = as_text(at_pointer(item, "/artists/0/name"));
  if (!artist) return std::nullopt;
  auto millis = unsigned_integer(member(item, "duration_ms"));
  if (!millis) return std::nullopt;
  CatalogTrack track;
  track["ID"] = "sp:" + *id;
  track["Title"] = std::move(*name);
  track["Artist"] = std::move(*artist);
  track["Album"] = member(member(item, "album"), "name");
  track["art"] = at_pointer(item, "/album/images/0/url");
  track["duration"] = *millis / 1000;
  return track;
}

std::optional<CatalogTrack> soundcloud_track(const nlohmann::json& item) {
  auto id = unsigned_integer(member(item, "id"));
  if (!id) return std::nullopt;
  auto title = as_text(member(item, "title"));
  if (!title) return std::nullopt;
  auto user = as_text(at_pointer(item, "/user/username"));
  if (!user) return std::nullopt;
  auto link = as_text(member(item, "permalink_url"));
  if (!link) return std::nullopt;
  auto millis = unsigned_integer(member(item, "duration"));
  if (!millis) return std::nullopt;
  CatalogTrack track;
  track["ID"] = "sc:" + std::to_string(*id);
  track["Title"] = std::move(*title);
  track["Artist"] = std::move(*user);
  track["Album"] = "SoundCloud";
  track["art"] = member(item, "artwork_url");
  track["link"] = std::move(*link);
  track["duration"] = *millis / 1000;
  return track;
}

}  // namespace

const CatalogSource& spotify_source() {
  static const Spotify source;
  return source;
}

Result<std::string> read_token(const char* variable) {
  const char* value = std::getenv(variable);
  if (!value) return fail("no token");
  std::string token(value);
  if (!valid_utf8(token)) return fail("token not UTF-8");
  return token;
}

Result<std::vector<CatalogTrack>> search_with_token(const http::Client& client, OutboundRequest request,
                                                    const char* variable, std::string_view scheme,
                                                    std::string_view source,
                                                    const nlohmann::json& (*pick)(const nlohmann::json&)) {
  auto token = read_token(variable);
  if (!token) return std::unexpected(token.error());
  // Used as it is; a value that would split the request is refused before sending.
  request.headers.emplace_back("Authorization", std::string(scheme) + " " + *token);
  auto answer = fetch_json(client, request);
  if (!answer) return std::unexpected(answer.error());
  const auto& items = pick(*answer);
  if (!items.is_array()) return fail("no results");
  return collect_sc_or_spotify_tracks(items, source);
}

Result<std::vector<CatalogTrack>> search_spotify(const http::Client& client, const std::string& query) {
  OutboundRequest request;
  request.url = settings::spotify_api() + "/v1/search";
  request.query = {{"q", query}, {"limit", kLimit}, {"type", "track"}};
  return search_with_token(client, std::move(request), "VELLOMAR_SPOTIFY_TOKEN", "Bearer", "sp", spotify_items);
}

std::optional<CatalogTrack> parse_sc_or_spotify_track(std::string_view source, const nlohmann::json& item) {
  return source == "sp" ? spotify_track(item) : soundcloud_track(item);
}

std::vector<CatalogTrack> collect_sc_or_spotify_tracks(const nlohmann::json& items, std::string_view source) {
  return collect(items, [&](const nlohmann::json& item) { return parse_sc_or_spotify_track(source, item); });
}

}  // namespace vl
