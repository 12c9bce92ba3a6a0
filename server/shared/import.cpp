#include "shared/import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <utility>

#include "shared/audio.h"
#include "shared/files.h"
#include "shared/kill_point.h"
#include "shared/route.h"
#include "shared/state.h"
#include "vl/crypto.h"
#include "vl/file.h"
#include "vl/text.h"

namespace vs {
namespace {

// Removal and import change only the shared list.
const Server::Touched kSharedOnly{.users = {}, .shared = true};

constexpr std::size_t kMaxTextBytes = 900;
constexpr std::size_t kMaxEntries = 1000;
// One deadline over every child process of an import.
constexpr std::chrono::seconds kConvertTime{120};

constexpr std::string_view kBadText = "Проверьте название и исполнителя";
constexpr std::string_view kBusy = "Дождитесь обработки предыдущей записи";
constexpr std::string_view kNoFolder = "Каталог недоступен";
constexpr std::string_view kNoSpace = "Нет места для загрузки";
constexpr std::string_view kTooBig = "Ошибка загрузки. Лимит файла 90 МБ";
constexpr std::string_view kFull = "Каталог заполнен";
constexpr std::string_view kSignInAgain = "Войдите снова";
constexpr std::string_view kNotStored = "Не удалось сохранить запись";

// SHA-256 of a file read in chunks; empty on a read failure.
std::string fileDigest(int fd) {
  vl::Sha256 digest;
  if (::lseek(fd, 0, SEEK_SET) != 0) return {};
  std::unique_ptr<char[]> buf(new char[1 << 20]);
  for (;;) {
    ssize_t n = ::read(fd, buf.get(), 1 << 20);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) break;
    digest.update(std::string_view(buf.get(), static_cast<std::size_t>(n)));
  }
  return digest.hex_digest();
}

}  // namespace

ImportSpool::~ImportSpool() { release(); }

void ImportSpool::release() {
  if (fd >= 0) ::close(fd);
  fd = -1;
  // Removed before the slot is given back, so that no next import can have
  // made a file of the same name meanwhile.
  if (!path.empty()) {
    ::unlink(path.c_str());
    ::unlink((path + ".mp3").c_str());
  }
  path.clear();
  if (slot) slot->store(false);
  slot = nullptr;
}

std::expected<std::shared_ptr<ImportSpool>, Refusal> admitImport(Server& s, const Request& req) {
  std::string_view title = vl::text::trim(req.query.get("title"));
  std::string_view artist = vl::text::trim(req.query.get("artist"));
  std::string_view album = vl::text::trim(req.query.get("album"));
  if (title.empty() || artist.empty() || title.size() + artist.size() + album.size() > kMaxTextBytes) {
    return std::unexpected(Refusal{400, std::string(kBadText)});
  }
  if (s.shared->importing.exchange(true)) return std::unexpected(Refusal{429, std::string(kBusy)});
  auto spool = std::make_shared<ImportSpool>();
  spool->slot = &s.shared->importing;

  const std::string dir = s.data_dir + "/shared";
  struct stat st {};
  if ((::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::unexpected(Refusal{500, std::string(kNoFolder)});
  }
  std::string upload = dir + "/import-XXXXXX";
  int fd = ::mkostemp(upload.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(Refusal{500, std::string(kNoSpace)});
  spool->fd = fd;
  spool->path = upload;
  ::fchmod(fd, 0600);
  return spool;
}

void importShared(Server& s, const Request& req, Response& res, const std::string& sessionKey) {
  // Admitted from its head, the body is already in the spool; otherwise (a
  // request without a body) the checks run now and the body is copied in.
  auto spool = std::dynamic_pointer_cast<ImportSpool>(req.held);
  bool taken = !req.body_too_large && !req.body_unsaved;
  if (!spool) {
    auto admitted = admitImport(s, req);
    if (!admitted) return refuse(res, admitted.error().status, admitted.error().text);
    spool = std::move(*admitted);
    taken = taken && vl::write_all(spool->fd, req.body, "upload spool");
  }
  // Every way out gives the slot back and removes the temporary files at once.
  struct Release {
    ImportSpool& spool;
    ~Release() { spool.release(); }
  } release{*spool};
  SharedTrack entry;
  entry.Title = std::string(vl::text::trim(req.query.get("title")));
  entry.Artist = std::string(vl::text::trim(req.query.get("artist")));
  entry.Album = std::string(vl::text::trim(req.query.get("album")));

  const std::string upload = spool->path;
  std::string sum = taken ? fileDigest(spool->fd) : std::string();
  int fd = std::exchange(spool->fd, -1);
  if (::close(fd) != 0) sum.clear();
  if (sum.empty()) return refuse(res, 413, kTooBig);
  entry.ID = "vl:" + sum.substr(0, 24);

  {
    std::lock_guard lock(s.mu);
    if (s.store.Shared) {
      for (const auto& e : *s.store.Shared) {
        if (e.ID == entry.ID) return ok(res, e);
      }
      if (s.store.Shared->size() >= kMaxEntries) return refuse(res, 409, kFull);
    }
  }

  auto audio = prepareAudio(upload, std::chrono::steady_clock::now() + kConvertTime, nullptr);
  if (!audio) return refuse(res, audio.error().status, audio.error().text);
  entry.Format = audio->format;
  entry.SampleRate = audio->sampleRate;
  entry.Bits = audio->bits;
  entry.duration = audio->duration;
  // The file must be whole on disk before the list can name it.
  if (::chmod(audio->path.c_str(), 0600) != 0 || !vl::sync_file(audio->path)) {
    return refuse(res, 500, kNotStored);
  }

  std::unique_lock lock(s.mu);
  auto session = s.sessions.live(sessionKey, Clock::now());
  Account* account = session ? s.account(session->User) : nullptr;
  if (!account || !sharedAccess(s, *account).owner) {
    return refuse(res, 403, kSignInAgain);
  }
  const std::string target = sharedPath(s, entry);
  if (!vl::place_file(audio->path, target)) {
    ::unlink(target.c_str());
    return refuse(res, 500, kNotStored);
  }
  killPoint("shared-placed");
  if (!s.store.Shared) s.store.Shared.emplace();
  s.store.Shared->insert(s.store.Shared->begin(), entry);
  if (!s.commit(res, kSharedOnly, lock)) {
    // The store went back to its last save; should that name the file, it stays.
    if (!sharedListsFile(s.store, sharedFileName(entry))) ::unlink(target.c_str());
    return;
  }
  ok(res, entry);
}

}  // namespace vs
