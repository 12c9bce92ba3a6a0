#pragma once
// The lyrics lookup's records and its choice among the search hits.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vs::tracks {

struct LyricsAnswer {
  std::string source;
  std::string synced;
  std::string text;
};

// One LRCLIB search hit.
struct LyricsEntry {
  std::string ArtistName;
  std::string TrackName;
  std::string PlainLyrics;
  std::string SyncedLyrics;
  double Duration = 0;
};

// The first synced qualifying hit, else the first qualifying hit.
std::optional<LyricsEntry> exact_lyrics(const std::vector<LyricsEntry>& entries, std::string_view artist,
                                        std::string_view title, double duration);

}  // namespace vs::tracks
