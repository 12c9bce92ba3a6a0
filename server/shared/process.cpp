#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

namespace vs {
namespace {

// How often `gone` is asked while the child runs.
constexpr std::chrono::milliseconds kCheckEvery{100};

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

int pidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  errno = ENOSYS;
  return -1;
#endif
}

// Reaps the child, waiting at most until `until`; false when it still runs.
bool reapBy(pid_t pid, int* status, int pidfd, std::chrono::steady_clock::time_point until,
            const std::function<bool()>& gone) {
  for (;;) {
    pid_t r = ::waitpid(pid, status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) return true;  // nothing left to reap
    auto now = std::chrono::steady_clock::now();
    if (now >= until || (gone && gone())) return false;
    auto wait = std::min<std::chrono::steady_clock::duration>(until - now, kCheckEvery);
    int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      ::poll(&p, 1, ms);
    } else {
      ::usleep(static_cast<useconds_t>(std::min(ms, 20)) * 1000);
    }
  }
}

}  // namespace

ChildResult runChild(const std::vector<std::string>& argv, const ChildOptions& opt) {
  ChildResult res;
  if (argv.empty()) return res;

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return res;
  Fd readEnd(fds[0]), writeEnd(fds[1]);

  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, writeEnd.get(), 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  // The server ignores SIGPIPE and may block signals in its threads; the child
  // starts with the defaults.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, args[0], &fa, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  writeEnd.reset();
  if (rc != 0) return res;

  Fd pidfd(pidfdOpen(pid));
  auto stop = [&](ChildEnd why) {
    ::kill(pid, SIGKILL);
    int st;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    res.end = why;
    res.status = -1;
    return res;
  };

  char buf[16384];
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    if (now >= opt.deadline) return stop(ChildEnd::overran);
    if (opt.gone && opt.gone()) return stop(ChildEnd::abandoned);
    auto wait = std::min<std::chrono::steady_clock::duration>(opt.deadline - now, kCheckEvery);
    int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
    pollfd p{readEnd.get(), POLLIN, 0};
    int n = ::poll(&p, 1, ms);
    if (n < 0 && errno != EINTR) return stop(ChildEnd::abandoned);
    if (n <= 0) continue;
    ssize_t got = ::read(readEnd.get(), buf, sizeof buf);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    if (got == 0) break;  // the child closed its output
    if (opt.out) opt.out(std::string_view(buf, static_cast<std::size_t>(got)));
  }

  int st = 0;
  if (!reapBy(pid, &st, pidfd.get(), opt.deadline, opt.gone)) {
    return stop(std::chrono::steady_clock::now() >= opt.deadline ? ChildEnd::overran : ChildEnd::abandoned);
  }
  res.end = ChildEnd::exited;
  res.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return res;
}

}  // namespace vs
