/*
 * Checks an uploaded library against the size limits and makes sure that likes, albums and
 * playlists name only tracks the library itself contains. The tracks are walked first to collect
 * their IDs, which the later checks look up.
 */
#include "library/valid.h"

#include <string_view>
#include <unordered_set>

#include "library/track_id.h"

namespace vs {
namespace {

// A null list counts as empty, so it passes every limit.
template <class Opt>
std::size_t count(const Opt& o) {
  return o ? o->size() : 0;
}

}  // namespace

bool valid(const Library& lib) {
  if (count(lib.Artists) > kMaxArtists || count(lib.Lists) > kMaxLists || count(lib.Tracks) > kMaxTracks) return false;
  if (count(lib.Privacy) > kMaxPrivacyKeys) return false;
  // Holds views into the strings of lib, which stays unchanged for the whole call, so no ID is
  // copied.
  std::unordered_set<std::string_view> ids;
  if (lib.Tracks)
    for (const auto& t : *lib.Tracks) {
      if (!track_id_ok(t.ID) || t.Title.empty()) return false;
      if (t.Title.size() + t.Artist.size() + t.Album.size() > kMaxTrackText) return false;
      // Insertion fails on an ID already seen, so track IDs are unique.
      if (!ids.insert(t.ID).second) return false;
    }
  if (lib.Artists)
    for (const auto& a : *lib.Artists)
      if (a.size() > kMaxArtistName) return false;
  // Works only once ids is complete. Repeats within a list are accepted, and a null list passes.
  auto refs_ok = [&](const Strings& list) {
    if (list)
      for (const auto& id : *list)
        if (!ids.contains(id)) return false;
    return true;
  };
  if (lib.Lists)
    for (const auto& p : *lib.Lists)
      if (p.Name.size() > kMaxListName || !refs_ok(p.IDs)) return false;
  if (!refs_ok(lib.Likes) || !refs_ok(lib.Albums)) return false;
  if (lib.Privacy)
    for (const auto& [key, value] : *lib.Privacy)
      if (key.size() > kMaxPrivacyKey || value < 0 || value > 2) return false;
  return true;
}

}  // namespace vs
