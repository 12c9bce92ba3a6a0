/*
 * Serves stored profile media and takes uploads in two steps. uploadHead() works from the request
 * head: it checks the session, reserves quota and opens a temporary file, which travels with the
 * request as a held UploadSpool. upload() then reads the body from that file or from memory, names
 * it by its content and stores it. Three locks are used one after another, never nested here: the
 * server lock for the account, spool_mu for reservations, files_mu for checking and writing stored
 * files.
 */
#include "profile/asset.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "http/file.h"
#include "profile/card.h"
#include "profile/state.h"
#include "vl/crypto.h"
#include "vl/file.h"

namespace vs {
namespace {

constexpr std::string_view kMediaPath = "/media/profiles/";
constexpr std::string_view kTooLarge = "Размер файла до 16 МБ";
constexpr std::string_view kWrongType = "Нужна картинка, GIF, MP4 или WebM";
constexpr std::string_view kNoStorage = "Нет доступа к хранилищу";
constexpr std::string_view kOverQuota = "Лимит профиля 256 МБ";
constexpr std::string_view kNotSaved = "Не удалось сохранить файл";

void serve(const Request& req, Response& res, const Server& s) {
  std::string_view name = std::string_view(req.path).substr(kMediaPath.size());
  // The name check comes before the path is built: 64 hex digits, a dot and a known extension
  // leave no room for a slash or "..".
  if (!profile::is_media_name(name)) return refuse(res, 404, "404 page not found");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Content-Security-Policy", "default-src 'none'; sandbox");
  // The name contains a digest of the content, so a cached copy does not go stale.
  res.set("Cache-Control", "public, max-age=31536000, immutable");
  deliver_file(req, res, (profile::folder(s) / std::string(name)).string());
}

// The upload's bytes: the spooled file of a signed-in sender, else the body in memory.
struct Body {
  // Owned by this object and closed with it, whereas `memory` only points into the request, which
  // must outlive the Body.
  int fd = -1;
  const std::string* memory = nullptr;
  std::uint64_t size = 0;
  ~Body() {
    if (fd >= 0) ::close(fd);
  }
  // Calls f(chunk) over the whole content; false on a read error.
  template <class F>
  bool each(F&& f) const {
    if (memory) {
      f(std::string_view(*memory));
      return true;
    }
    // One 64 KiB buffer per thread. A chunk is valid only during its call of f, and f must not
    // start another each() over a file on the same thread.
    static thread_local std::string buf(1 << 16, '\0');
    for (off_t at = 0;;) {
      // Reading by explicit offset leaves the shared file position alone, so every pass starts at
      // byte 0: once for the digest, once more for storing.
      ssize_t n = ::pread(fd, buf.data(), buf.size(), at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) return true;
      f(std::string_view(buf.data(), std::size_t(n)));
      at += n;
    }
  }
};

// An upload body spooled to disk, with its share of the account's quota.
struct UploadSpool : vl::http::Held {
  // Not owned; the state must outlive the spool, whose destructor locks it. Null means nothing was
  // reserved.
  ProfileState* state = nullptr;
  std::string prefix;
  std::uint64_t reserved = 0;
  std::string path;
  int fd = -1;
  ~UploadSpool() override {
    if (fd >= 0) ::close(fd);
    if (!path.empty()) ::unlink(path.c_str());
    if (!state || reserved == 0) return;
    std::lock_guard lock(state->spool_mu);
    auto it = state->spooling.find(prefix);
    if (it == state->spooling.end()) return;
    // Clamped so the unsigned total cannot wrap below zero.
    it->second -= std::min(it->second, reserved);
    if (it->second == 0) state->spooling.erase(it);
  }
};

bool open_body(const Request& req, Body& b) {
  // Gives null when nothing is held or the held object is of another type; the body is then in
  // memory.
  auto spool = std::dynamic_pointer_cast<UploadSpool>(req.held);
  if (!spool) {
    b.memory = &req.body;
    b.size = req.body.size();
    return true;
  }
  // A descriptor of its own, so Body and spool can each close theirs in either order.
  b.fd = ::dup(spool->fd);
  // The bytes stay readable here; the name goes at once, so that no answer
  // leaves the file behind.
  ::unlink(spool->path.c_str());
  // An empty path tells the spool's destructor that the name is already gone.
  spool->path.clear();
  struct stat st {};
  if (b.fd < 0 || ::fstat(b.fd, &st) != 0) return false;
  b.size = std::uint64_t(st.st_size);
  return true;
}

std::string head_of(const Body& b) {
  if (b.memory) return b.memory->substr(0, profile::kSniffBytes);
  std::string head(profile::kSniffBytes, '\0');
  std::size_t got = 0;
  // pread may return fewer bytes than asked for, so this repeats until the head is full or the
  // file ends. A short file gives a short head.
  while (got < head.size()) {
    ssize_t n = ::pread(b.fd, head.data() + got, head.size() - got, off_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += std::size_t(n);
  }
  head.resize(got);
  return head;
}

std::string content_digest(const Body& b, bool& failed) {
  vl::Sha256 digest;
  failed = !b.each([&](std::string_view chunk) { digest.update(chunk); });
  std::string hex = digest.hex_digest();
  failed = failed || hex.empty();
  return hex;
}

// A name stands for its content for ever, so the bytes are on disk before it appears.
bool store_file(const Body& b, const std::string& target) {
  std::string buffer;
  return bool(vl::replace_file(
      target, [&](const auto& put) { return b.each(put); }, buffer));
}

void upload(Server& s, const Request& req, Response& res) {
  Body body;
  // Opened before any check, so that a refused upload has lost its temporary name too.
  bool opened = open_body(req, body);
  std::string prefix;
  {
    std::lock_guard lock(s.mu);
    const Account* a = s.signed_in(req.header("Authorization"));
    if (!a) return refuse(res, 401, kSignIn);
    // The account pointer is used only under the lock; the prefix is copied out for the slow work
    // that follows.
    prefix = profile::media_prefix(*a);
  }
  if (req.body_unsaved) return refuse(res, 500, kNotSaved);
  if (req.body_too_large || !opened || body.size > profile::kMaxUploadBytes) return refuse(res, 413, kTooLarge);
  auto ext = profile::sniff_extension(head_of(body));
  if (!ext) return refuse(res, 415, kWrongType);

  auto dir = profile::folder(s);
  std::error_code ec;
  bool created = std::filesystem::create_directories(dir, ec);
  // create_directories() gives true only when it made the folder, so an existing folder keeps its
  // mode.
  if (ec || (created && ::chmod(dir.c_str(), 0700) != 0)) return refuse(res, 500, kNoStorage);
  bool failed = false;
  // A 16-digit prefix plus 48 digest digits make the 64 that is_media_name() asks for.
  std::string name = prefix + content_digest(body, failed).substr(0, 48) + "." + std::string(*ext);
  if (failed) return refuse(res, 413, kTooLarge);
  std::string target = (dir / name).string();

  // Stored files are checked and written one upload at a time, without the
  // server lock: nobody else waits for this disk write.
  std::lock_guard lock(s.profile->files_mu);
  // The same account has already stored this very content: the upload succeeds without counting
  // against the quota again.
  if (std::filesystem::exists(target, ec)) return ok(res, name);
  // Measured under files_mu, so two uploads cannot both claim the same remaining space.
  if (profile::usage(dir, prefix) + body.size > profile::kQuotaBytes) return refuse(res, 413, kOverQuota);
  if (!store_file(body, target)) return refuse(res, 500, kNotSaved);
  ok(res, name);
}

}  // namespace

bool uploadHead(Server& s, const Request& head, vl::http::BodyPolicy& policy, Response& res) {
  std::string prefix;
  {
    std::lock_guard lock(s.mu);
    const Account* a = s.signed_in(head.header("Authorization"));
    if (!a) {
      refuse(res, 401, kSignIn);
      return true;
    }
    prefix = profile::media_prefix(*a);
  }
  // Without a declared length the largest allowed upload is reserved.
  std::uint64_t declared = profile::kMaxUploadBytes;
  if (auto length = head.header("Content-Length"); !length.empty()) {
    // A number too big for the type comes back as the maximum value and is refused just below.
    declared = std::strtoull(std::string(length).c_str(), nullptr, 10);
    if (declared > profile::kMaxUploadBytes) {
      refuse(res, 413, kTooLarge);
      return true;
    }
  }

  auto spool = std::make_shared<UploadSpool>();
  std::uint64_t stored = profile::usage(profile::folder(s), prefix);
  {
    std::lock_guard lock(s.profile->spool_mu);
    std::uint64_t& spooling = s.profile->spooling[prefix];
    // With 200 MiB stored and 40 MiB being spooled, a 16 MiB upload lands on exactly 256 MiB and
    // still fits; one byte more would not.
    if (stored + spooling + declared > profile::kQuotaBytes) {
      // The [] lookup above may have just created this entry; a non-zero one belongs to other
      // uploads in progress.
      if (spooling == 0) s.profile->spooling.erase(prefix);
      return false;  // in memory: the content may be one already stored
    }
    spooling += declared;
    spool->state = s.profile.get();
    spool->prefix = prefix;
    spool->reserved = declared;
  }
  std::string path = s.data_dir + "/.upload-XXXXXX";
  // mkostemp() writes the real name over the X's, so `path` is the file's name afterwards.
  int fd = ::mkostemp(path.data(), O_CLOEXEC);
  // Leaving here destroys the spool, which returns the reservation. Its destructor takes spool_mu,
  // so the block above must have ended by now.
  if (fd < 0) return false;  // in memory; saving it will tell
  ::fchmod(fd, 0600);
  spool->path = path;
  spool->fd = fd;
  // The policy only borrows the descriptor; the held spool owns it and has to stay alive while the
  // body is written.
  policy.spool_fd = fd;
  policy.held = std::move(spool);
  return false;
}

bool assetRoute(Server& s, const Request& req, Response& res) {
  if ((req.method == "GET" || req.method == "HEAD") && req.path.starts_with(kMediaPath)) {
    serve(req, res, s);
    return true;
  }
  if (req.method == "POST" && req.path == "/upload") {
    upload(s, req, res);
    return true;
  }
  return false;
}

}  // namespace vs
