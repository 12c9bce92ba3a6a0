/*
 * Answers requests for the shared catalogue: listing, removal, upload and playing. For an upload,
 * sharedHead checks the session and the role from the head and hands over a spool; sharedRoute
 * finds that spool in the request and goes straight to importShared. To listen, a member first
 * asks sharedRoute for a ticket, and serveShared later takes the ticket in place of a sign-in,
 * checking its session and the member's role again. The list, the sessions and the tickets are
 * used under the server lock, which is let go before a file is delivered or an import starts.
 */
#include "shared/route.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "http/file.h"
#include "json/json.h"
#include "shared/files.h"
#include "shared/import.h"
#include "shared/kill_point.h"
#include "shared/state.h"
#include "vl/hex.h"

namespace vs {
namespace {

// Removal and import change only the shared list.
const Server::Touched kSharedOnly{.users = {}, .shared = true};

constexpr std::string_view kMembersOnly = "Доступ только для участников каталога";
constexpr std::string_view kNoAccess = "Нет доступа";
constexpr std::string_view kNotFound = "404 page not found";
constexpr std::string_view kNotDeleted = "Не удалось удалить аудиофайл";

constexpr std::string_view kTrackPrefix = "/media/tracks/";
constexpr std::string_view kAudioSuffix = "/audio";

struct SharedList {
  bool owner = false;
  json::Raw tracks;
  template <class V>
  void fields(V& v) {
    v("owner", owner);
    v("tracks", tracks);
  }
};

// The result points into the list itself, so it holds only under the server lock and until the
// list changes.
const SharedTrack* findEntry(const Server& s, std::string_view id) {
  if (!s.store.Shared) return nullptr;
  for (const auto& e : *s.store.Shared) {
    if (e.ID == id) return &e;
  }
  return nullptr;
}

// The form importShared gives an ID: "vl:" and the first 24 hex digits of the file's SHA-256.
bool sharedID(std::string_view id) { return id.starts_with("vl:") && vl::is_lower_hex(id.substr(3), 24); }

}  // namespace

SharedAccess sharedAccess(Server& s, const Account& account) { return sharedAccess(s.store, &account); }

std::string sharedPath(const Server& s, const SharedTrack& entry) {
  return s.data_dir + "/shared/" + sharedFileName(entry);
}

void sharedRoute(Server& s, const Request& req, Response& res) {
  // An upload admitted from its head has been through the dispatch: its import
  // goes on, and a sign-out meanwhile is the import's to answer.
  if (auto spool = std::dynamic_pointer_cast<ImportSpool>(req.held)) return importShared(s, req, res, spool->session);

  std::unique_lock lock(s.mu);
  std::string sessionKey;
  Account* account = s.signed_in(req.header("Authorization"), &sessionKey);
  if (!account) return refuse(res, 401, kSignIn);
  const SharedAccess role = sharedAccess(s, *account);
  if (!role.member) return refuse(res, 403, kMembersOnly);

  const std::string action = req.query.get("shared");
  if (req.method == "POST" && action == "upload" && role.owner) {
    // importShared takes the same mutex itself and would deadlock if it were still held here.
    lock.unlock();
    return importShared(s, req, res, sessionKey);
  }

  const std::string id = req.query.get("id");
  if (req.method == "GET" && action == "list") {
    return ok(res, SharedList{role.owner, json::Raw{json::write(s.store.Shared)}});
  }
  if (req.method == "GET" && action == "play") {
    if (!findEntry(s, id)) return refuse(res, 404, kNotFound);
    // The ticket is bound to this track and this session; serveShared compares both.
    return ok(res, newStream(s.shared->streams, id, sessionKey, Clock::now()));
  }
  if (req.method == "GET" && action == "access") {
    res.status = 204;
    return;
  }
  if (req.method == "DELETE" && action == "remove") {
    if (!role.owner) return refuse(res, 403, kNoAccess);
    const SharedTrack* entry = findEntry(s, id);
    if (!entry) return refuse(res, 404, kNotFound);
    // Name and path are worked out before the erase, after which the entry pointer no longer
    // refers to this track.
    const std::string name = sharedFileName(*entry);
    const std::string file = sharedPath(s, *entry);
    auto& list = *s.store.Shared;
    list.erase(list.begin() + (entry - list.data()));
    dropStreams(s.shared->streams, id);
    // On a failed save the file is left alone, since the saved list still names it.
    if (!s.commit(res, kSharedOnly, lock)) return;
    killPoint("shared-unlisted");
    // While the save was written an import of the same recording may have
    // listed it again under the same name: that file stays.
    if (!sharedListsFile(s.store, name) && ::unlink(file.c_str()) != 0 && errno != ENOENT) {
      return refuse(res, 500, kNotDeleted);
    }
    return ok(res, true);
  }
  // An upload by a member who is not the owner ends here too, as does an unknown action.
  refuse(res, 403, kNoAccess);
}

bool sharedHead(Server& s, const Request& head, vl::http::BodyPolicy& policy, Response& res) {
  std::string session;
  {
    std::lock_guard lock(s.mu);
    Account* account = s.signed_in(head.header("Authorization"), &session);
    if (!account) {
      refuse(res, 401, kSignIn);
      return true;
    }
    const SharedAccess role = sharedAccess(s, *account);
    if (!role.member) {
      refuse(res, 403, kMembersOnly);
      return true;
    }
    if (!role.owner) {
      refuse(res, 403, kNoAccess);
      return true;
    }
  }
  // The block above has released the server lock, so it is not held while the folder and the
  // temporary file are made.
  auto spool = admitImport(s, head);
  if (!spool) {
    refuse(res, spool.error().status, spool.error().text);
    return true;
  }
  (*spool)->session = std::move(session);
  // The descriptor is only lent: the spool keeps owning it and lives on through the held pointer.
  // It must be read first, because the move on the next line empties the local pointer.
  policy.spool_fd = (*spool)->fd;
  policy.held = std::move(*spool);
  return false;
}

void serveShared(Server& s, const Request& req, Response& res) {
  std::string_view path = req.path;
  std::string_view id;
  // The size test keeps prefix and suffix from sharing a slash: "/media/tracks/audio" has 19
  // characters, less than 14 + 6, and the length below would wrap around.
  if (path.starts_with(kTrackPrefix) && path.ends_with(kAudioSuffix) &&
      path.size() >= kTrackPrefix.size() + kAudioSuffix.size()) {
    id = path.substr(kTrackPrefix.size(), path.size() - kTrackPrefix.size() - kAudioSuffix.size());
  }
  std::string file, format;
  {
    std::lock_guard lock(s.mu);
    const auto now = Clock::now();
    const StreamAccess* ticket = findStream(s.shared->streams, req.query.get("ticket"));
    auto session = ticket ? s.sessions.live(ticket->SessionKey, now) : std::nullopt;
    Account* account = session ? s.account(session->User) : nullptr;
    const SharedTrack* entry = findEntry(s, id);
    // The null checks come first because the later terms dereference these pointers. Each failure
    // gets the same 404, so the answer does not tell a bad ticket from a missing track.
    bool allowed = entry && ticket && account && sharedAccess(s, *account).member && now <= ticket->Expires &&
                   ticket->TrackID == id && sharedID(id);
    if (!allowed) return refuse(res, 404, kNotFound);
    // Copied out, because the entry may be gone once the lock is released and the file is
    // delivered.
    file = sharedPath(s, *entry);
    format = entry->Format;
  }
  res.set("Cache-Control", "private, no-store");
  res.set("Content-Type", format == "FLAC" ? "audio/flac" : "audio/mpeg");
  res.set("X-Content-Type-Options", "nosniff");
  deliver_file(req, res, file);
}

}  // namespace vs
