/*
 * Looks up lyrics, artwork with an optional motion video, and commons audio at outside services,
 * and provides a small answer cache and a slot counter. Each lookup builds a query, fetches
 * through `fetch_`, decodes the JSON strictly and then picks or filters the results itself, since
 * a search reply is only a list of candidates. A failed step ends the lookup with nullopt, except
 * the album page step, which only leaves the motion address empty. The cache is guarded by a mutex
 * and the counter is one atomic; the lookups here call neither.
 */
#include "media/enrich.h"

#include <re2/re2.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

#include "media/text.h"
#include "vl/ascii.h"
#include "vl/form.h"
#include "vl/url.h"

namespace vs::tracks {
namespace {

using json = nlohmann::json;

constexpr std::string_view kLyricsSource = "LRCLIB";
constexpr std::string_view kCommonsAlbum = "Wikimedia Commons";
constexpr std::string_view kSmallArt = "100x100bb";
constexpr std::string_view kLargeArt = "600x600bb";
constexpr std::string_view kArtworkLimit = "20";
constexpr std::string_view kCommonsLimit = "16";

// The member for a record field: the exact name, else one in another case.
const json* member(const json& obj, std::string_view name) {
  if (auto it = obj.find(name); it != obj.end()) return &*it;
  // A json object iterates its keys in byte order, so if several spellings differ only in case,
  // the first in that order wins.
  for (auto it = obj.begin(); it != obj.end(); ++it)
    if (vl::iequals(it.key(), name)) return &*it;
  return nullptr;
}

// Field readers: a missing member or null leaves the zero value; another
// type fails the whole decoding.
bool read(const json& obj, std::string_view name, std::string& out) {
  const json* v = member(obj, name);
  if (!v || v->is_null()) return true;
  if (!v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

bool read(const json& obj, std::string_view name, double& out) {
  const json* v = member(obj, name);
  if (!v || v->is_null()) return true;
  // Whole and fractional JSON numbers both pass; a number written as a string does not.
  if (!v->is_number()) return false;
  out = v->get<double>();
  return true;
}

std::optional<json> parse(std::string_view text) {
  // The last argument turns exceptions off, so malformed text comes back as a discarded value
  // instead of throwing.
  json v = json::parse(text, nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

// Tells an unusable reply (nullopt) from an empty one. A null element becomes a default entry, but
// one field of the wrong type rejects the whole list.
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

// TrackTimeMillis stays 0 when the reply has none, and `artwork` then compares it as a length of
// zero seconds.
struct SongResult {
  std::string ArtistName, TrackName, CollectionName, CollectionViewUrl, ArtworkUrl100;
  double TrackTimeMillis = 0;
};

// Works like `decode_lyrics`, except that the list sits in a member of an outer object, which may
// be missing or null.
std::optional<std::vector<SongResult>> decode_songs(std::string_view text) {
  auto v = parse(text);
  if (!v) return std::nullopt;
  std::vector<SongResult> out;
  if (v->is_null()) return out;
  if (!v->is_object()) return std::nullopt;
  const json* results = member(*v, "Results");
  if (!results || results->is_null()) return out;
  if (!results->is_array()) return std::nullopt;
  for (const json& e : *results) {
    SongResult r;
    if (!e.is_null() &&
        (!e.is_object() || !read(e, "ArtistName", r.ArtistName) || !read(e, "TrackName", r.TrackName) ||
         !read(e, "CollectionName", r.CollectionName) || !read(e, "CollectionViewUrl", r.CollectionViewUrl) ||
         !read(e, "ArtworkUrl100", r.ArtworkUrl100) || !read(e, "TrackTimeMillis", r.TrackTimeMillis)))
      return std::nullopt;
    out.push_back(std::move(r));
  }
  return out;
}

// `has_info` is needed because a page may come without file details, and `commons` skips such
// pages.
struct CommonsPage {
  std::string key, Title, URL, Mime;
  bool has_info = false;
};

// Walks two nested objects down to the pages, which are keyed by name instead of forming an array;
// the key is kept because the track ID is built from it.
std::optional<std::vector<CommonsPage>> decode_pages(std::string_view text) {
  auto v = parse(text);
  if (!v) return std::nullopt;
  std::vector<CommonsPage> out;
  if (v->is_null()) return out;
  if (!v->is_object()) return std::nullopt;
  const json* query = member(*v, "Query");
  if (!query || query->is_null()) return out;
  if (!query->is_object()) return std::nullopt;
  const json* pages = member(*query, "Pages");
  if (!pages || pages->is_null()) return out;
  if (!pages->is_object()) return std::nullopt;
  for (auto it = pages->begin(); it != pages->end(); ++it) {
    CommonsPage p;
    p.key = it.key();
    const json& page = *it;
    if (page.is_null()) {
      out.push_back(std::move(p));
      continue;
    }
    if (!page.is_object() || !read(page, "Title", p.Title)) return std::nullopt;
    const json* infos = member(page, "ImageInfo");
    if (infos && !infos->is_null()) {
      if (!infos->is_array()) return std::nullopt;
      for (const json& info : *infos) {
        std::string url, mime;
        if (!info.is_null() && (!info.is_object() || !read(info, "URL", url) || !read(info, "Mime", mime)))
          return std::nullopt;
        // Only the first entry fills the page; the later ones are read just for the type check
        // above.
        if (!p.has_info) {
          p.has_info = true;
          p.URL = std::move(url);
          p.Mime = std::move(mime);
        }
      }
    }
    out.push_back(std::move(p));
  }
  return out;
}

// The address without its query, for a request that must not carry one.
std::string without_query(const std::string& url) {
  auto u = vl::parse_url(url);
  // An address that does not parse comes back unchanged. `artwork` has already parsed the address
  // it passes, so its query is dropped.
  if (!u) return url;
  u->query.reset();
  return u->href();
}

// The host itself or a name under it: compared label by label, never as a
// mere string suffix ("evilexample.com" is not under "example.com").
bool within_domain(const std::string& host, std::string_view domain) {
  std::string h = vl::ascii_lower(host), d = vl::ascii_lower(domain);
  // Every string ends with the empty one, so without this line an empty domain would match any
  // host that ends in a dot.
  if (d.empty()) return false;
  // For "a.example.com" under "example.com" the index is 13 - 11 - 1 = 1, the dot; for
  // "evilexample.com" it is 3, the letter l. The size comparison must come first, or the index
  // could wrap below zero.
  return h == d || (h.size() > d.size() && h.ends_with(d) && h[h.size() - d.size() - 1] == '.');
}

bool unsigned_decimal(std::string_view s) {
  if (s.empty() || s.size() > 20) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  // Fewer than 20 digits always fit in 64 bits; at exactly 20, comparing as text gives the numeric
  // order.
  return s.size() < 20 || s <= "18446744073709551615";
}

void split_name(std::string_view rest, std::string_view fallback_artist, std::string& artist, std::string& title) {
  // Without a separator the whole text is the title and the fallback becomes the artist.
  if (auto sep = rest.find(" - "); sep != std::string_view::npos) {
    artist = rest.substr(0, sep);
    title = rest.substr(sep + 3);
  } else {
    artist = fallback_artist;
    title = rest;
  }
}

}  // namespace

// Returns a copy of the first entry that matches artist, title and length, unless that one lacks
// synced lyrics and a later match has them. With matches plain, synced, synced, the second is
// returned.
std::optional<LyricsEntry> exact_lyrics(const std::vector<LyricsEntry>& entries, std::string_view artist,
                                        std::string_view title, double duration) {
  const LyricsEntry* chosen = nullptr;
  for (const LyricsEntry& e : entries) {
    if (!equals(e.ArtistName, artist) || !equals(e.TrackName, title)) continue;
    // Written as a negated <= so that a NaN difference is rejected; a plain > would let it
    // through.
    if (!(std::fabs(e.Duration - duration) <= kDurationSlack)) continue;
    if (!chosen || (!e.SyncedLyrics.empty() && chosen->SyncedLyrics.empty())) chosen = &e;
  }
  if (!chosen) return std::nullopt;
  return *chosen;
}

std::optional<std::string> album_page_data(std::string_view page) {
  // Compiled once, on first use. The (?s) flag lets the dot cross line breaks, and the lazy group
  // stops at the first closing script tag instead of the last one on the page.
  static const RE2 kScript(R"((?s)<script[^>]+id=["']serialized-server-data["'][^>]*>(.*?)</script>)");
  re2::StringPiece data;
  if (!RE2::PartialMatch(re2::StringPiece(page.data(), page.size()), kScript, &data)) return std::nullopt;
  return std::string(data.data(), data.size());
}

namespace {

// Returns the first acceptable playlist address in the tree, or an empty string. An object's own
// keys are tried before its children.
std::string motion_of(const json& root, std::string_view domain) {
  static constexpr std::string_view kKeys[] = {"motionDetailSquare", "motionSquareVideo1x1"};
  auto playlist = [&](const json& obj) -> std::string {
    for (std::string_view key : kKeys) {
      auto it = obj.find(key);
      // A key that is missing or of the wrong shape does not end the search; the next key and then
      // the rest of the tree are still tried.
      if (it == obj.end() || !it->is_object()) continue;
      auto video = it->find("video");
      if (video == it->end() || !video->is_string()) continue;
      const std::string& s = video->get_ref<const std::string&>();
      auto u = vl::parse_url(s);
      // Takes only https addresses within the domain. The suffix is tested on the path alone, so a
      // query after ".m3u8" does no harm and one that merely ends in it does not count.
      if (u && u->scheme == "https" && u->host && within_domain(*u->host, domain) && u->pathname().ends_with(".m3u8"))
        return s;
    }
    return {};
  };
  // Depth first without recursion: album pages can nest deeply.
  std::vector<const json*> stack{&root};
  while (!stack.empty()) {
    const json* v = stack.back();
    stack.pop_back();
    if (v->is_object()) {
      if (std::string found = playlist(*v); !found.empty()) return found;
      std::vector<const json*> children;
      for (const json& c : *v) children.push_back(&c);
      // Children go on in reverse so that the first one is popped first, which gives the order a
      // recursive walk would have.
      stack.insert(stack.end(), children.rbegin(), children.rend());
    } else if (v->is_array()) {
      for (auto it = v->rbegin(); it != v->rend(); ++it) stack.push_back(&*it);
    }
  }
  return {};
}

}  // namespace

std::string motion(std::string_view text, std::string_view domain) {
  // Text that is not JSON gives the same empty string as a tree without a playlist.
  auto root = parse(text);
  return root ? motion_of(*root, domain) : std::string();
}

vl::Result<std::string> Lookups::get(const std::string& base, const std::map<std::string, std::string>& query,
                                     std::size_t cap) {
  // Adds the question mark itself, so `base` must not carry a query. The map puts the parameters
  // in name order, so equal queries give equal addresses.
  return fetch_(base + "?" + vl::form_encode({query.begin(), query.end()}), cap);
}

std::optional<LyricsAnswer> Lookups::lyrics(std::string_view artist, std::string_view title, double duration) {
  // Also refuses NaN. The length is required here because the match depends on it.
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

std::optional<ArtworkAnswer> Lookups::artwork(std::string_view artist, std::string_view title, std::string_view album,
                                              double duration) {
  auto body = get(services_.itunes_search,
                  {{"term", std::string(artist) + " " + std::string(title)},
                   {"entity", "song"},
                   {"limit", std::string(kArtworkLimit)}},
                  kSearchCap);
  if (!body) return std::nullopt;
  auto results = decode_songs(*body);
  if (!results) return std::nullopt;
  const SongResult* chosen = nullptr;
  for (const SongResult& r : *results) {
    // The first fitting result in reply order wins. An empty album or a duration of zero or less
    // switches off its own check below, while artist and title must match in any case.
    if (!equals(artist, r.ArtistName) || !equals(title, r.TrackName)) continue;
    if (!album.empty() && !equals(album, r.CollectionName)) continue;
    // The reply counts in milliseconds: 215300 becomes 215.3 s before it is compared with the
    // wanted length.
    if (duration > 0 && !(std::fabs(duration - r.TrackTimeMillis / 1000) <= kDurationSlack)) continue;
    chosen = &r;
    break;
  }
  if (!chosen) return std::nullopt;

  ArtworkAnswer answer;
  answer.image = chosen->ArtworkUrl100;
  // Asks for a larger picture by changing only the size part, so ".../100x100bb.jpg" becomes
  // ".../600x600bb.jpg"; an address without that part is kept as it is.
  if (auto at = answer.image.find(kSmallArt); at != std::string::npos)
    answer.image.replace(at, kSmallArt.size(), kLargeArt);

  auto page_url = vl::parse_url(chosen->CollectionViewUrl);
  auto pages = vl::parse_url(services_.album_pages);
  // The page address comes from the reply, so it is fetched only if scheme, host and port equal
  // those of the configured album site.
  if (page_url && pages && page_url->scheme == "https" && page_url->scheme == pages->scheme &&
      page_url->host == pages->host && page_url->port == pages->port) {
    auto page = fetch_(without_query(chosen->CollectionViewUrl), kAlbumPageCap);
    // From here on a failure costs only the motion address; the image already found is still
    // returned.
    if (page) {
      if (auto data = album_page_data(*page)) {
        if (auto value = parse(*data)) answer.motion = motion_of(*value, services_.motion_domain);
      }
    }
  }
  return answer;
}

std::optional<std::vector<CommonsTrack>> Lookups::commons(std::string_view id, std::string_view q) {
  std::map<std::string, std::string> query = {
      {"action", "query"}, {"format", "json"}, {"prop", "imageinfo"}, {"iiprop", "url|mime"}};
  // With an id the request names one page and `q` is not used; otherwise it is a search limited to
  // audio files. An id that is not a 64-bit decimal number fails before anything is sent.
  if (!id.empty()) {
    if (!unsigned_decimal(id)) return std::nullopt;
    query["pageids"] = std::string(id);
  } else {
    query["generator"] = "search";
    query["gsrsearch"] = "filetype:audio " + std::string(q);
    query["gsrnamespace"] = "6";
    query["gsrlimit"] = std::string(kCommonsLimit);
  }
  auto body = get(services_.commons_api, query, kSearchCap);
  if (!body) return std::nullopt;
  auto pages = decode_pages(*body);
  if (!pages) return std::nullopt;

  const std::string prefix = "https://" + services_.commons_upload + "/";
  std::vector<CommonsTrack> out;
  for (const CommonsPage& p : *pages) {
    if (!p.has_info) continue;
    if (!p.URL.starts_with(prefix)) continue;
    // Ogg files may be labelled with an application type, so the audio prefix alone would drop
    // them.
    if (!p.Mime.starts_with("audio/") && p.Mime != "application/ogg") continue;
    std::string_view name = p.Title;
    auto dot = name.rfind('.');
    auto sep = name.find_last_of("/\\");
    if (dot != std::string_view::npos && (sep == std::string_view::npos || dot > sep)) name = name.substr(0, dot);
    // The prefix has to go before the split, or it would end up in the artist's name.
    if (name.starts_with("File:")) name.remove_prefix(5);
    CommonsTrack t;
    t.Album = kCommonsAlbum;
    split_name(name, kCommonsAlbum, t.Artist, t.Title);
    t.ID = "wc:" + p.key;
    t.stream = p.URL;
    out.push_back(std::move(t));
  }
  return out;
}

AnswerCache::AnswerCache(Clock clock) : clock_(std::move(clock)) {
  // The steady clock does not follow changes to the system time, so those can neither extend nor
  // cut short an entry's life.
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

std::optional<std::string> AnswerCache::cached(const std::string& key) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(key);
  // An entry is stale at the very moment `until` is reached. It is not erased here but stays, and
  // counts towards the size, until `put` replaces or evicts it.
  if (it == entries_.end() || !(it->second.until > clock_())) return std::nullopt;
  return it->second.data;
}

void AnswerCache::put(const std::string& key, std::string data) {
  std::lock_guard lock(mu_);
  auto now = clock_();
  // Only a new key needs room; writing an existing key again never pushes out another entry.
  if (!entries_.contains(key) && entries_.size() >= kEntries) {
    // No age or use order is kept; a stale entry goes first when there is one.
    auto victim = entries_.begin();
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (!(it->second.until > now)) {
        // The first stale entry found will do. If the loop finds none, the first entry of the map
        // goes, though still fresh.
        victim = it;
        break;
      }
    entries_.erase(victim);
  }
  // Writing a key again also restarts its time, counted from the `now` read above.
  entries_[key] = Memo{now + kFresh, std::move(data)};
}

std::size_t AnswerCache::size() {
  std::lock_guard lock(mu_);
  return entries_.size();
}

bool Gate::take() {
  int n = used_.load();
  while (n < kSlots)
    if (used_.compare_exchange_weak(n, n + 1)) return true;
  return false;
}

// Call once for each `take` that returned true; an extra call would let more than kSlots holders
// in at once.
void Gate::give() { used_.fetch_sub(1); }

}  // namespace vs::tracks
