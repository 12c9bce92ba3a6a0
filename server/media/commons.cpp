// Commons: audio files of the media commons, by search or by page id.
#include "media/commons.h"

#include <map>

#include "media/lookup_json.h"
#include "media/lookups.h"

namespace vs::tracks {
namespace {

constexpr std::string_view kCommonsAlbum = "Wikimedia Commons";
constexpr std::string_view kCommonsLimit = "16";

// One member of the reply's pages object. `key` is that member's name and later forms the track
// ID; `has_info` tells a page with an info entry from one without.
struct CommonsPage {
  std::string key, Title, URL, Mime;
  bool has_info = false;
};

// A missing or null level is a valid empty result, while bad JSON or a member of the wrong type
// gives nullopt; one bad page fails the whole reply.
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
        // Every info entry is checked although only the first is kept, so a malformed later one
        // still fails the reply. A null entry counts as one with an empty URL.
        if (!info.is_null() && (!info.is_object() || !read(info, "URL", url) || !read(info, "Mime", mime)))
          return std::nullopt;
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

bool unsigned_decimal(std::string_view s) {
  if (s.empty() || s.size() > 20) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  // Twenty digits are the longest a 64-bit unsigned number can have, and digit strings of equal
  // length sort like numbers, so 18446744073709551616 is refused without any parsing.
  return s.size() < 20 || s <= "18446744073709551615";
}

void split_name(std::string_view rest, std::string_view fallback_artist, std::string& artist, std::string& title) {
  // Splits at the first separator: "A - B - C" gives artist "A" and title "B - C".
  if (auto sep = rest.find(" - "); sep != std::string_view::npos) {
    artist = rest.substr(0, sep);
    title = rest.substr(sep + 3);
  } else {
    artist = fallback_artist;
    title = rest;
  }
}

}  // namespace

std::optional<std::vector<CommonsTrack>> Lookups::commons(std::string_view id, std::string_view q) {
  std::map<std::string, std::string> query = {
      {"action", "query"}, {"format", "json"}, {"prop", "imageinfo"}, {"iiprop", "url|mime"}};
  // A page id wins over `q`, which is then ignored.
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

  // The closing slash makes the host match in full; a longer host name that only begins with it
  // fails the check.
  const std::string prefix = "https://" + services_.commons_upload + "/";
  std::vector<CommonsTrack> out;
  for (const CommonsPage& p : *pages) {
    if (!p.has_info) continue;
    if (!p.URL.starts_with(prefix)) continue;
    if (!p.Mime.starts_with("audio/") && p.Mime != "application/ogg") continue;
    std::string_view name = p.Title;
    auto dot = name.rfind('.');
    auto sep = name.find_last_of("/\\");
    // Cuts the extension only if the dot follows the last slash. "File:A - B.ogg" becomes "File:A
    // - B", then "A - B", which yields artist "A" and title "B".
    if (dot != std::string_view::npos && (sep == std::string_view::npos || dot > sep)) name = name.substr(0, dot);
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

}  // namespace vs::tracks
