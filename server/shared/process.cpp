#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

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

// The program's path: argv[0] itself when it names a path, else the first
// executable of that name on the search path; empty when there is none.
std::string findProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    auto colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return {};
    dirs.remove_prefix(colon + 1);
  }
}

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

  // The program is looked up before the fork: the child only makes
  // async-signal-safe calls.
  std::string program = findProgram(argv[0]);
  if (program.empty()) return res;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t parent = ::getpid();

  pid_t pid = ::fork();
  if (pid < 0) return res;
  if (pid == 0) {
    // The child dies with the server, so a killed server leaves no
    // transcoder running on as an orphan.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    // The server ignores SIGPIPE and SIGXFSZ and may block signals in its
    // threads; the child starts with the defaults.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &dfl, nullptr);
    ::sigaction(SIGXFSZ, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    int in = ::open("/dev/null", O_RDONLY);
    int err = ::open("/dev/null", O_WRONLY);
    if (in < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(writeEnd.get(), 1) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
    ::close_range(3, ~0U, 0);
    ::execve(program.c_str(), args.data(), environ);
    ::_exit(127);
  }
  writeEnd.reset();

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
