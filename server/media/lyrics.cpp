// Lyrics: the lyrics service's search, and the hit that matches the track.
#include "media/lyrics.h"

#include <cmath>

#include "media/lookup_json.h"
#include "media/lookups.h"
#include "media/text.h"

namespace vs::tracks {
namespace {

constexpr std::string_view kLyricsSource = "LRCLIB";

// One field of the wrong type discards the whole answer, whereas a JSON null counts as a search
// without hits.
std::optional<std::vector<LyricsEntry>> decode_lyrics(std::string_view text) {
  auto v = parse(text);
  if (!v) return std::nullopt;
  std::vector<LyricsEntry> out;
  if (v->is_null()) return out;
  if (!v->is_array()) return std::nullopt;
  for (const json& e : *v) {
    LyricsEntry entry;
    if (e.is_null()) {
      out.push_back(entry);
      continue;
    }
    if (!e.is_object() || !read(e, "ArtistName", entry.ArtistName) || !read(e, "TrackName", entry.TrackName) ||
        !read(e, "PlainLyrics", entry.PlainLyrics) || !read(e, "SyncedLyrics", entry.SyncedLyrics) ||
        !read(e, "Duration", entry.Duration))
      return std::nullopt;
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace

std::optional<LyricsEntry> exact_lyrics(const std::vector<LyricsEntry>& entries, std::string_view artist,
                                        std::string_view title, double duration) {
  const LyricsEntry* chosen = nullptr;
  for (const LyricsEntry& e : entries) {
    if (!equals(e.ArtistName, artist) || !equals(e.TrackName, title)) continue;
    // The negated form also refuses a NaN difference. For 200, a hit of 198 or 202 passes and
    // 202.5 does not.
    if (!(std::fabs(e.Duration - duration) <= kDurationSlack)) continue;
    // The choice changes at most once after the first hit, from an unsynced hit to a synced one;
    // later hits then cannot replace it.
    if (!chosen || (!e.SyncedLyrics.empty() && chosen->SyncedLyrics.empty())) chosen = &e;
  }
  if (!chosen) return std::nullopt;
  return *chosen;
}

std::optional<LyricsAnswer> Lookups::lyrics(std::string_view artist, std::string_view title, double duration) {
  // Nothing is asked for 0, which duration_of gives for missing or unreadable text, nor for NaN,
  // which fails this comparison too. From here on, a failed request, an undecodable body and no
  // matching hit look the same to the caller.
  if (!(duration > 0)) return std::nullopt;
  auto body = get(services_.lyrics_search, {{"artist_name", std::string(artist)}, {"track_name", std::string(title)}},
                  kSearchCap);
  if (!body) return std::nullopt;
  auto entries = decode_lyrics(*body);
  if (!entries) return std::nullopt;
  auto hit = exact_lyrics(*entries, artist, title, duration);
  if (!hit) return std::nullopt;
  return LyricsAnswer{std::string(kLyricsSource), hit->SyncedLyrics, hit->PlainLyrics};
}

}  // namespace vs::tracks
