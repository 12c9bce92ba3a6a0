/*
 * Answers requests for track files, the track list and the outside lookups, using the media state
 * kept on the Server. Track and list requests work from a library scan obtained from the catalog.
 * A lookup goes to the answer cache first, then takes a gate slot, asks the outside services and
 * stores a worthwhile answer. A lookup that finds nothing is still a 200 with "null" or an empty
 * list; error statuses are kept for refused requests.
 */
#include "media/media.h"

#include <cerrno>
#include <cstdlib>

#include "http/file.h"
#include "media/state.h"
#include "media/text.h"
#include "shared/route.h"
#include "vl/settings.h"

namespace vs {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kTracks = "/media/tracks/";
constexpr std::string_view kNotFound = "404 page not found";
constexpr std::string_view kQueryTooLong = "Слишком длинный запрос";
constexpr std::string_view kBusy = "Повторите позже";
constexpr std::string_view kNeedTrack = "Укажите трек и исполнителя";
constexpr std::size_t kMaxQueryBytes = 2400;
constexpr std::size_t kMaxListed = 250;
constexpr auto kLookupTime = 9s;
constexpr std::size_t kMinStored = 4;  // null and "[]" are never stored
constexpr std::size_t kMaxStored = 512000;

struct LyricsRecord {
  std::string source, synced, text;
  template <class V>
  void fields(V& v) {
    v("source", source);
    v("synced", synced);
    v("text", text);
  }
};

struct ArtworkRecord {
  std::string image;
  template <class V>
  void fields(V& v) {
    v("image", image);
  }
};

// Kept apart from ArtworkRecord because an empty motion is written as a key with an empty string,
// while a missing motion leaves the key out.
struct ArtworkMotionRecord {
  std::string image, motion;
  template <class V>
  void fields(V& v) {
    v("image", image);
    v("motion", motion);
  }
};

struct CommonsRecord {
  std::string Album, Artist, ID, Title, stream;
  template <class V>
  void fields(V& v) {
    v("Album", Album);
    v("Artist", Artist);
    v("ID", ID);
    v("Title", Title);
    v("stream", stream);
  }
};

tracks::Catalog& catalog(Server& s) {
  // The first request to get here creates the catalog and concurrent ones wait for it. If creation
  // throws, the next call tries again.
  std::call_once(s.media->opened, [&] { s.media->catalog.emplace(s.catalog_dir); });
  return *s.media->catalog;
}

void not_found(Response& res) { refuse(res, 404, kNotFound); }

void track(Server& s, const Request& req, Response& res) {
  std::string_view rest = std::string_view(req.path).substr(kTracks.size());
  // "/media/tracks/ab/audio" gives the id "ab" and the kind "audio". With no slash the whole rest
  // is the id and the kind is empty.
  auto slash = rest.find('/');
  std::string_view id = rest.substr(0, slash);
  std::string_view kind = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  if (kind == "audio" && req.query.has("ticket")) return serveShared(s, req, res);

  // r and file are pointers obtained through scan, so scan stays in scope until they have been
  // used.
  auto scan = catalog(s).library();
  const tracks::Recording* r = scan->find(id);
  const std::string* file = r ? r->file(kind) : nullptr;
  if (!file) return not_found(res);

  int fd = scan->open(*file);
  if (fd < 0) return not_found(res);

  res.set("X-Content-Type-Options", "nosniff");
  res.set("Cache-Control", "public, max-age=3600");
  if (kind == "lyrics") res.set("Content-Type", "text/plain; charset=utf-8");
  deliver_fd(req, res, fd, *file);
}

void list(Server& s, const Request& req, Response& res) {
  auto scan = catalog(s).library();
  std::string q = tracks::normal(req.query.get("q"));
  std::string body = "[";
  auto add = [&](std::size_t i) {
    // The body starts as "[", so a size above 1 means that a record is already there and needs a
    // comma.
    if (body.size() > 1) body += ',';
    body += scan->json(i);
  };
  // A missing q gives the first 250 recordings in library order; otherwise the search index picks
  // them under the same limit.
  if (q.empty()) {
    for (std::size_t i = 0; i < scan->list.size() && i < kMaxListed; ++i) add(i);
  } else {
    for (std::uint32_t i : scan->search.find(q, kMaxListed)) add(i);
  }
  body += "]\n";
  res.status = 200;
  res.set("Content-Type", "application/json");
  res.body = std::move(body);
}

// A decimal number as a general float parser reads it; 0 when unreadable.
double duration_of(const std::string& text) {
  // strtod would skip leading white space, so such text is refused first.
  if (text.empty() || text[0] == ' ' || (text[0] >= '\t' && text[0] <= '\r')) return 0;
  errno = 0;
  char* end = nullptr;
  double d = std::strtod(text.c_str(), &end);
  // The whole text must be consumed: "180.5" is read, "180s" gives 0. A value out of range also
  // gives 0, which the lookups take as an unknown duration.
  if (end != text.c_str() + text.size() || errno == ERANGE) return 0;
  return d;
}

void lookup(Server& s, const Request& req, Response& res) {
  if (req.raw_query.size() > kMaxQueryBytes) return refuse(res, 400, kQueryTooLong);
  // Fixed once and shared by every fetch of the request, so an artwork search and its album page
  // have 9 seconds together, not 9 each.
  const auto deadline = tracks::Clock::now() + kLookupTime;

  MediaState& m = *s.media;
  // Built from the undecoded address, so two spellings of the same query are stored separately.
  std::string key = req.raw_path + "?" + req.raw_query;
  // Looked up before the gate, so a stored answer is served even when all slots are taken.
  if (auto hit = m.cache.cached(key)) {
    res.status = 200;
    res.set("Content-Type", "application/json");
    res.body = std::move(*hit);
    return;
  }
  if (!m.gate.take()) return refuse(res, 429, kBusy);
  // Gives the slot back on every way out, including the refusal for a missing artist or title and
  // an exception. It must directly follow the successful take.
  struct Slot {
    tracks::Gate& gate;
    ~Slot() { gate.give(); }
  } slot{m.gate};

  tracks::Lookups lookups(m.services,
                          [&](const std::string& url, std::size_t cap) { return m.client.fetch(url, deadline, cap); });
  std::string answer;
  if (req.path == "/commons") {
    auto found = lookups.commons(req.query.get("id"), req.query.get("q"));
    if (!found) {
      answer = "null";
    } else {
      std::vector<CommonsRecord> records;
      for (auto& t : *found)
        records.push_back(
            {std::move(t.Album), std::move(t.Artist), std::move(t.ID), std::move(t.Title), std::move(t.stream)});
      answer = json::write(records);
    }
  } else {
    std::string artist = req.query.get("artist"), title = req.query.get("title");
    if (artist.empty() || title.empty()) return refuse(res, 400, kNeedTrack);
    double duration = duration_of(req.query.get("duration"));
    if (req.query.get("type") == "art") {
      auto art = lookups.artwork(artist, title, req.query.get("album"), duration);
      if (!art)
        answer = "null";
      else if (art->motion)
        answer = json::write(ArtworkMotionRecord{art->image, *art->motion});
      else
        answer = json::write(ArtworkRecord{art->image});
    } else {
      auto lyrics = lookups.lyrics(artist, title, duration);
      answer = lyrics ? json::write(LyricsRecord{lyrics->source, lyrics->synced, lyrics->text}) : "null";
    }
  }
  // Both limits are exclusive: "null" is exactly 4 bytes long, so a failed lookup is tried again
  // on the next request instead of being remembered for 20 minutes.
  if (answer.size() > kMinStored && answer.size() < kMaxStored) m.cache.put(key, answer);
  res.status = 200;
  res.set("Content-Type", "application/json");
  res.body = std::move(answer);
  res.body += '\n';
}

}  // namespace

// The values fill Services by position, so their order must follow its members.
MediaState::MediaState()
    : services{vl::settings::lrclib_search(),      vl::settings::itunes_search(), vl::settings::apple_music_pages(),
               vl::settings::apple_media_domain(), vl::settings::commons_api(),   vl::settings::commons_upload_host()},
      client(vl::settings::user_agent(), vl::settings::outbound_ca_file()) {}

bool media_quick(Server& s, const Request& head) {
  if (head.path.starts_with(kTracks) && head.query.has("ticket")) return false;
  // Once the folder has been scanned, no request waits for a scan.
  return catalog(s).ready();
}

bool media(Server& s, const Request& req, Response& res) {
  // Each false return leaves res untouched, so the caller can still answer the request itself.
  if (req.method != "GET" && req.method != "HEAD") return false;
  const std::string& path = req.path;
  if (path.starts_with(kTracks)) {
    track(s, req, res);
  } else if (path == "/catalog") {
    list(s, req, res);
  } else if (path == "/enrich" || path == "/commons") {
    lookup(s, req, res);
  } else {
    return false;
  }
  return true;
}

}  // namespace vs
