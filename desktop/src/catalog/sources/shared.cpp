/*
 * Holds the reading of duration texts and the token search behind Spotify and SoundCloud. A search
 * reads the token first, adds it to the request, fetches the answer, lets the caller's pick find
 * the items and then reads them in the way the source code selects. Items that lack a required
 * part are left out, whereas a missing token, a failed fetch or an answer without an array fails
 * the whole search.
 */
#include "catalog/sources/shared.h"

#include <cstdlib>

#include "vl/text.h"
#include "vl/utf8.h"

namespace vl::catalog {
namespace {

// Reads one piece between colons, with at most one leading "+". "+3" gives 3; "", "+", "++3" and
// "-3" give nothing.
std::optional<std::uint64_t> piece_value(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    // The builtins return true on overflow, so a piece above 18446744073709551615 is refused and
    // does not wrap round.
    if (__builtin_mul_overflow(v, 10u, &v) || __builtin_add_overflow(v, std::uint64_t(c - '0'), &v))
      return std::nullopt;
  }
  return v;
}

std::optional<CatalogTrack> spotify_track(const nlohmann::json& item) {
  auto id = as_text(member(item, "id"));
  if (!id) return std::nullopt;
  auto name = as_text(member(item, "name"));
  if (!name) return std::nullopt;
  // Only the first artist is named, and a track without one is refused. Album and art, read
  // further down, may be null.
  auto artist = as_text(at_pointer(item, "/artists/0/name"));
  if (!artist) return std::nullopt;
  // Required here, unlike in the iTunes reading: a time such as 1.5e3 is floating point and
  // refuses the track.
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
  // The link is required because it goes into the record as a text; the artwork is merely copied
  // and may be null.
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

std::optional<std::uint64_t> parse_duration(std::string_view text) {
  text = text::trim(text);
  std::vector<std::string_view> pieces;
  for (std::size_t at = 0;;) {
    auto colon = text.find(':', at);
    pieces.push_back(text.substr(at, colon == std::string_view::npos ? std::string_view::npos : colon - at));
    if (colon == std::string_view::npos) break;
    at = colon + 1;
    // Stops a text with many colons early. "1:2:3:4" still ends the loop with four pieces and is
    // refused by the count check below.
    if (pieces.size() > 3) return std::nullopt;
  }
  if (pieces.size() != 2 && pieces.size() != 3) return std::nullopt;
  static constexpr std::uint64_t kScale[] = {3600, 60, 1};
  // Two pieces start at the scale 60, three at 3600. "3:45" is 3*60 + 45 = 225, and "1:02:03" is
  // 3600 + 120 + 3 = 3723.
  const std::uint64_t* scale = kScale + (3 - pieces.size());
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    auto v = piece_value(pieces[i]);
    if (!v) return std::nullopt;
    std::uint64_t part = 0;
    // Both the product and the running sum can overflow even though the piece itself fitted.
    if (__builtin_mul_overflow(*v, scale[i], &part) || __builtin_add_overflow(total, part, &total)) return std::nullopt;
  }
  return total;
}

Result<std::string> read_token(const char* variable) {
  const char* value = std::getenv(variable);
  if (!value) return fail("no token");
  // Copied at once, because the buffer getenv returns belongs to the environment and may change
  // later.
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
  // pick returns a reference, which may point into the answer or be the answer itself, so the
  // answer has to stay alive until the items are read.
  const auto& items = pick(*answer);
  if (!items.is_array()) return fail("no results");
  return collect_sc_or_spotify_tracks(items, source);
}

std::optional<CatalogTrack> parse_sc_or_spotify_track(std::string_view source, const nlohmann::json& item) {
  // Any code but "sp" takes the SoundCloud way; there is no refusal of unknown codes.
  return source == "sp" ? spotify_track(item) : soundcloud_track(item);
}

std::vector<CatalogTrack> collect_sc_or_spotify_tracks(const nlohmann::json& items, std::string_view source) {
  return collect(items, [&](const nlohmann::json& item) { return parse_sc_or_spotify_track(source, item); });
}

}  // namespace vl::catalog
