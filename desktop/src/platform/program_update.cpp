#include "platform/program_update.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "vl/crypto.h"
#include "vl/file.h"
#include "vl/hex.h"

extern char** environ;

namespace vl::platform {
namespace {

constexpr const char* kShell = "/bin/sh";
constexpr const char* kScriptName = "apply-update.sh";
constexpr std::string_view kStagePrefix = ".vellomar-update-";
constexpr std::size_t kStageTagBytes = 6;
constexpr int kStageAttempts = 8;
// The swap script finds the staging file's lock on this descriptor.
constexpr int kScriptLockFd = 3;
constexpr mode_t kProgramMode = 0755;
constexpr std::size_t kReadPiece = 1 << 20;

// The paths arrive as arguments and are only ever expanded inside double
// quotes, so no character of theirs can change what the script does. A
// process that has ended but is not yet reaped counts as gone. Descriptor 3
// holds the staging file's lock until the file has been moved or removed.
constexpr std::string_view kScript = R"SH(pid=$1 staged=$2 program=$3
while kill -0 "$pid" 2>/dev/null; do
  case $(sed 's/.*) \(.\).*/\1/' "/proc/$pid/stat" 2>/dev/null) in Z) break ;; esac
  sleep 1
done
mv -f -- "$staged" "$program" || rm -f -- "$staged"
exec 3<&-
setsid -f "$program"
rm -f -- "$0"
rmdir -- "${0%/*}"
)SH";

std::string system_error(int e = errno) { return std::strerror(e); }

std::string temp_root() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

bool is_stage_name(std::string_view name) {
  return name.starts_with(kStagePrefix) && is_lower_hex(name.substr(kStagePrefix.size()), 2 * kStageTagBytes);
}

int lock_file(int fd, int how) {
  int r;
  do r = ::flock(fd, how);
  while (r != 0 && errno == EINTR);
  return r;
}

std::string folder_of(const std::string& program) {
  std::string folder = std::filesystem::path(program).parent_path().string();
  return folder.empty() ? "." : folder;
}

// The program's folder, open for its lock: the cleaning holds it exclusively,
// a writer shared while it creates and locks its file, so no file is seen
// between its creation and its lock.
int open_folder(const std::string& folder) { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

void close_keeping_errno(int fd) {
  int e = errno;
  ::close(fd);
  errno = e;
}

std::vector<std::string> stage_names(int folder) {
  std::vector<std::string> names;
  int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return names;
  }
  while (const dirent* entry = ::readdir(dir))
    if (is_stage_name(entry->d_name)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  return names;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes one staging file when it is ours, a regular file and unlocked: the
// lock is taken before the name goes, and the name must still be that file.
void remove_if_stale(int folder, const std::string& name) {
  struct stat seen;
  if (::fstatat(folder, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISREG(seen.st_mode) || seen.st_uid != ::geteuid()) return;
  int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened, now;
  if (::fstat(fd, &opened) == 0 && same_file(opened, seen) && lock_file(fd, LOCK_EX | LOCK_NB) == 0 &&
      ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && same_file(now, opened))
    ::unlinkat(folder, name.c_str(), 0);
  ::close(fd);
}

}  // namespace

Result<StagedProgram> StagedProgram::create(const std::string& program) {
  std::string folder = folder_of(program);
  int dir = open_folder(folder);
  if (dir < 0) return fail(system_error());
  if (lock_file(dir, LOCK_SH) != 0) {
    close_keeping_errno(dir);
    return fail(system_error());
  }
  for (int attempt = 0;; ++attempt) {
    unsigned char tag[kStageTagBytes];
    random_bytes(tag, sizeof tag);
    std::string name = std::string(kStagePrefix) + hex(std::string_view(reinterpret_cast<char*>(tag), sizeof tag));
    int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kProgramMode);
    if (fd < 0) {
      if (errno == EEXIST && attempt + 1 < kStageAttempts) continue;
      close_keeping_errno(dir);
      return fail(system_error());
    }
    int lock = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (lock < 0 || lock_file(lock, LOCK_EX | LOCK_NB) != 0) {
      std::string error = system_error();
      if (lock >= 0) ::close(lock);
      ::close(fd);
      ::unlinkat(dir, name.c_str(), 0);
      ::close(dir);
      return fail(error);
    }
    ::close(dir);
    return StagedProgram(folder + "/" + name, fd, lock);
  }
}

StagedProgram::StagedProgram(StagedProgram&& other) noexcept
    : path_(std::exchange(other.path_, {})), fd_(std::exchange(other.fd_, -1)), lock_(std::exchange(other.lock_, -1)) {}

StagedProgram::~StagedProgram() {
  if (fd_ >= 0) ::close(fd_);
  if (!path_.empty()) ::unlink(path_.c_str());
  if (lock_ >= 0) ::close(lock_);  // a kept file's lock lives on in the script
}

// Errors carry the system's reason alone, as the page shows them.
Result<void> StagedProgram::write(std::string_view piece) { return write_all(fd_, piece, ""); }

Result<void> StagedProgram::finish() {
  Result<void> r;
  if (::fchmod(fd_, kProgramMode) != 0) r = fail(system_error());  // the umask may have taken bits away
  if (r && ::fsync(fd_) != 0) r = fail(system_error());
  if (::close(fd_) != 0 && r) r = fail(system_error());
  fd_ = -1;
  return r;
}

Result<void> StagedProgram::read_back(const std::function<void(std::string_view)>& piece) const {
  int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(system_error());
  std::vector<char> buf(kReadPiece);
  Result<void> r;
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) r = fail(system_error());
    if (n <= 0) break;
    piece(std::string_view(buf.data(), std::size_t(n)));
  }
  ::close(fd);
  return r;
}

Result<void> start_program_swap(pid_t pid, const StagedProgram& staged, const std::string& program) {
  std::string pattern = temp_root() + "/vellomar-update-XXXXXX";
  if (!::mkdtemp(pattern.data())) return fail(system_error());  // mode 0700
  std::string script = pattern + "/" + kScriptName;
  if (auto r = write_new_file(script, kScript, 0700, ""); !r) {
    ::rmdir(pattern.c_str());
    return r;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, staged.lock_, kScriptLockFd);
  posix_spawn_file_actions_addclosefrom_np(&actions, kScriptLockFd + 1);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  std::vector<std::string> args = {kShell, script, std::to_string(pid), staged.path(), program};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child;
  int rc = posix_spawn(&child, kShell, &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ::unlink(script.c_str());
    ::rmdir(pattern.c_str());
    return fail(system_error(rc));
  }
  return {};
}

void remove_stale_staging(const std::string& program) {
  int dir = open_folder(folder_of(program));
  if (dir < 0) return;
  // A writer holding the folder is creating its file right now: next time.
  if (lock_file(dir, LOCK_EX | LOCK_NB) == 0)
    for (const auto& name : stage_names(dir)) remove_if_stale(dir, name);
  ::close(dir);
}

}  // namespace vl::platform
