#include "platform/program_update.h"

#include <fcntl.h>
#include <spawn.h>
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
constexpr int kStageAttempts = 8;
constexpr mode_t kProgramMode = 0755;
constexpr std::size_t kReadPiece = 1 << 20;

// The paths arrive as arguments and are only ever expanded inside double
// quotes, so no character of theirs can change what the script does. A
// process that has ended but is not yet reaped counts as gone.
constexpr std::string_view kScript = R"SH(pid=$1 staged=$2 program=$3
while kill -0 "$pid" 2>/dev/null; do
  case $(sed 's/.*) \(.\).*/\1/' "/proc/$pid/stat" 2>/dev/null) in Z) break ;; esac
  sleep 1
done
mv -f -- "$staged" "$program" || rm -f -- "$staged"
setsid -f "$program"
rm -f -- "$0"
rmdir -- "${0%/*}"
)SH";

std::string system_error(int e = errno) { return std::strerror(e); }

std::string temp_root() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

}  // namespace

Result<StagedProgram> StagedProgram::create(const std::string& program) {
  std::string folder = std::filesystem::path(program).parent_path().string();
  for (int attempt = 0;; ++attempt) {
    unsigned char tag[6];
    random_bytes(tag, sizeof tag);
    std::string path = folder + "/.vellomar-update-" + hex(std::string_view(reinterpret_cast<char*>(tag), sizeof tag));
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kProgramMode);
    if (fd >= 0) return StagedProgram(std::move(path), fd);
    if (errno != EEXIST || attempt + 1 == kStageAttempts) return fail(system_error());
  }
}

StagedProgram::StagedProgram(StagedProgram&& other) noexcept
    : path_(std::exchange(other.path_, {})), fd_(std::exchange(other.fd_, -1)) {}

StagedProgram::~StagedProgram() {
  if (fd_ >= 0) ::close(fd_);
  if (!path_.empty()) ::unlink(path_.c_str());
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

Result<void> start_program_swap(pid_t pid, const std::string& staged, const std::string& program) {
  std::string pattern = temp_root() + "/vellomar-update-XXXXXX";
  if (!::mkdtemp(pattern.data())) return fail(system_error());  // mode 0700
  std::string script = pattern + "/" + kScriptName;
  if (auto r = write_new_file(script, kScript, 0700, ""); !r) {
    ::rmdir(pattern.c_str());
    return r;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  std::vector<std::string> args = {kShell, script, std::to_string(pid), staged, program};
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

}  // namespace vl::platform
