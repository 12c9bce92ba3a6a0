// Artwork: the song search for a cover, and the album page for its animated one.
#include "media/artwork.h"

#include <re2/re2.h>

#include <cmath>
#include <vector>

#include "media/lookup_json.h"
#include "media/lookups.h"
#include "media/text.h"
#include "vl/ascii.h"
#include "vl/domain.h"
#include "vl/url.h"

namespace vs::tracks {
namespace {

constexpr std::string_view kSmallArt = "100x100bb";
constexpr std::string_view kLargeArt = "600x600bb";
constexpr std::string_view kArtworkLimit = "20";

struct SongResult {
  std::string ArtistName, TrackName, CollectionName, CollectionViewUrl, ArtworkUrl100;
  double TrackTimeMillis = 0;
};

// No value means the answer is malformed; an empty list means it is well formed but holds no
// songs, as when the root is null or "Results" is absent or null.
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
    // A null element passes as a blank result, but one element of another type, or with a field
    // that read refuses, rejects the whole answer.
    if (!e.is_null() &&
        (!e.is_object() || !read(e, "ArtistName", r.ArtistName) || !read(e, "TrackName", r.TrackName) ||
         !read(e, "CollectionName", r.CollectionName) || !read(e, "CollectionViewUrl", r.CollectionViewUrl) ||
         !read(e, "ArtworkUrl100", r.ArtworkUrl100) || !read(e, "TrackTimeMillis", r.TrackTimeMillis)))
      return std::nullopt;
    out.push_back(std::move(r));
  }
  return out;
}

// The address without its query, for a request that must not carry one.
std::string without_query(const std::string& url) {
  auto u = vl::parse_url(url);
  if (!u) return url;
  u->query.reset();
  return u->href();
}

// The host itself or a name under it, in any letter case: compared label by
// label, never as a mere string suffix ("evilexample.com" is not under "example.com").
bool within_domain(const std::string& host, std::string_view domain) {
  return vl::host_in_domain(vl::ascii_lower(host), vl::ascii_lower(domain));
}

// Walks the tree in document order and returns the first acceptable playlist address. An object is
// tested before its children, so an outer match wins over a nested one.
std::string motion_of(const json& root, std::string_view domain) {
  static constexpr std::string_view kKeys[] = {"motionDetailSquare", "motionSquareVideo1x1"};
  auto playlist = [&](const json& obj) -> std::string {
    // Within one object the order of kKeys decides, not the order of the page; a key whose video
    // is unusable falls through to the next.
    for (std::string_view key : kKeys) {
      auto it = obj.find(key);
      if (it == obj.end() || !it->is_object()) continue;
      auto video = it->find("video");
      if (video == it->end() || !video->is_string()) continue;
      const std::string& s = video->get_ref<const std::string&>();
      auto u = vl::parse_url(s);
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
      // The last pushed is visited first, so children go on in reverse: for children a, b the
      // stack receives b, then a, and a is popped next.
      std::vector<const json*> children;
      for (const json& c : *v) children.push_back(&c);
      stack.insert(stack.end(), children.rbegin(), children.rend());
    } else if (v->is_array()) {
      for (auto it = v->rbegin(); it != v->rend(); ++it) stack.push_back(&*it);
    }
  }
  return {};
}

}  // namespace

std::optional<std::string> album_page_data(std::string_view page) {
  // (?s) lets the data span lines, and the lazy group stops at the first closing tag instead of
  // running on to a later script's.
  static const RE2 kScript(R"((?s)<script[^>]+id=["']serialized-server-data["'][^>]*>(.*?)</script>)");
  re2::StringPiece data;
  if (!RE2::PartialMatch(re2::StringPiece(page.data(), page.size()), kScript, &data)) return std::nullopt;
  // The match points into the caller's page, so it is copied out.
  return std::string(data.data(), data.size());
}

// Text that does not parse and text without a playlist both give an empty string.
std::string motion(std::string_view text, std::string_view domain) {
  auto root = parse(text);
  return root ? motion_of(*root, domain) : std::string();
}

// No value when the search fails or no song matches. Trouble with the album page costs only the
// motion, never the image already found.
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
    if (!equals(artist, r.ArtistName) || !equals(title, r.TrackName)) continue;
    if (!album.empty() && !equals(album, r.CollectionName)) continue;
    // The caller's duration is in seconds and the result's in milliseconds: 200 against 201500
    // differs by 1.5. A duration of zero or less skips the test.
    if (duration > 0 && !(std::fabs(duration - r.TrackTimeMillis / 1000) <= kDurationSlack)) continue;
    chosen = &r;
    break;
  }
  if (!chosen) return std::nullopt;

  ArtworkAnswer answer;
  answer.image = chosen->ArtworkUrl100;
  // An address ending in "100x100bb.jpg" then ends in "600x600bb.jpg"; one without the small size
  // is kept as it came.
  if (auto at = answer.image.find(kSmallArt); at != std::string::npos)
    answer.image.replace(at, kSmallArt.size(), kLargeArt);

  auto page_url = vl::parse_url(chosen->CollectionViewUrl);
  auto pages = vl::parse_url(services_.album_pages);
  // The page address comes out of the search answer, so it is fetched only over https and only
  // from the configured pages' own host and port.
  if (page_url && pages && page_url->scheme == "https" && page_url->scheme == pages->scheme &&
      page_url->host == pages->host && page_url->port == pages->port) {
    auto page = fetch_(without_query(chosen->CollectionViewUrl), kAlbumPageCap);
    if (page) {
      if (auto data = album_page_data(*page)) {
        // Once the data parses, motion is set even if empty, which tells "no animated cover" apart
        // from "page not read".
        if (auto value = parse(*data)) answer.motion = motion_of(*value, services_.motion_domain);
      }
    }
  }
  return answer;
}

}  // namespace vs::tracks
