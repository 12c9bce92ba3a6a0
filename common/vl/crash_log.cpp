#include "vl/crash_log.h"

#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace vl {
namespace {

// A log past this size starts afresh at the next start; the one before stays as ".1".
constexpr off_t kMaxLogBytes = 1 << 20;
constexpr int kMaxFrames = 64;
constexpr std::size_t kAltStackBytes = 64 * 1024;
// A second thread that faults while the first writes its record waits this
// long (in steps of 10 ms) before it ends the process.
constexpr int kRecordWaitSteps = 200;
constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

std::atomic<int> g_fd{-1};
// Written before the handler can need them (open_log, install), read by it.
char g_program[64] = "?";
char g_build[64] = "";
struct sigaction g_previous[std::size(kFatalSignals)];
std::atomic<bool> g_recording{false};
std::atomic<bool> g_recorded{false};
alignas(16) char g_alt_stack[kAltStackBytes];

void copy_name(char (&to)[64], std::string_view from) {
  std::size_t n = std::min(from.size(), sizeof to - 1);
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

// A line built in a fixed buffer with no allocation, so the signal handler
// can use it; what does not fit is cut.
class Line {
 public:
  Line& add(std::string_view s) {
    std::size_t n = std::min(s.size(), sizeof buf_ - len_);
    std::memcpy(buf_ + len_, s.data(), n);
    len_ += n;
    return *this;
  }
  Line& num(std::uint64_t v, unsigned base = 10, int width = 1) {
    char digits[24];
    int i = 0;
    do {
      digits[i++] = "0123456789abcdef"[v % base];
      v /= base;
    } while (v != 0 && i < static_cast<int>(sizeof digits));
    while (i < width && i < static_cast<int>(sizeof digits)) digits[i++] = '0';
    while (i > 0) add(std::string_view(&digits[--i], 1));
    return *this;
  }
  Line& snum(long long v) {
    if (v < 0) return add("-").num(0ull - static_cast<std::uint64_t>(v));
    return num(static_cast<std::uint64_t>(v));
  }
  // "2026-01-02 03:04:05Z program[pid]: "
  Line& prefix() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::int64_t secs = now.tv_sec;
    std::int64_t days = secs / 86400;
    std::int64_t rest = secs % 86400;
    // Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
    std::int64_t z = days + 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    std::int64_t year = yoe + era * 400 + (month <= 2);
    num(year, 10, 4).add("-").num(month, 10, 2).add("-").num(day, 10, 2).add(" ");
    num(rest / 3600, 10, 2).add(":").num(rest / 60 % 60, 10, 2).add(":").num(rest % 60, 10, 2).add("Z ");
    return add(g_program).add("[").num(getpid()).add("]: ");
  }
  // Its own loop, not vl::write_all: that one builds error texts, which a
  // signal handler may not allocate.
  void write_to(int fd) {
    if (len_ == sizeof buf_) buf_[len_ - 1] = '\n';
    std::size_t done = 0;
    while (done < len_) {
      ssize_t n = ::write(fd, buf_ + done, len_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

 private:
  char buf_[1024];
  std::size_t len_ = 0;
};

int log_fd() {
  int fd = g_fd.load();
  return fd >= 0 ? fd : STDERR_FILENO;
}

std::string_view signal_name(int sig) {
  const char* abbrev = sigabbrev_np(sig);
  return abbrev ? abbrev : "?";
}

void write_record(int sig, const siginfo_t* info) {
  int fd = log_fd();
  Line head;
  head.prefix().add("fatal signal ").num(sig).add(" (SIG").add(signal_name(sig)).add("), code ").snum(info->si_code);
  if (info->si_code > 0) {
    head.add(", address 0x").num(reinterpret_cast<std::uintptr_t>(info->si_addr), 16);
  } else {
    head.add(", sent by process ").num(info->si_pid);
  }
  head.add(", thread ").num(static_cast<std::uint64_t>(syscall(SYS_gettid)));
  if (g_build[0]) head.add(", build ").add(g_build);
  head.add("\n").write_to(fd);
  void* frames[kMaxFrames];
  int count = backtrace(frames, kMaxFrames);
  backtrace_symbols_fd(frames, count, fd);
  Line tail;
  tail.prefix().add("end of the record of signal ").num(sig).add("\n").write_to(fd);
  fsync(fd);
}

std::size_t index_of(int sig) {
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i)
    if (kFatalSignals[i] == sig) return i;
  return 0;
}

void on_fatal_signal(int sig, siginfo_t* info, void*) {
  int saved_errno = errno;
  // What was there before comes back first: a fault inside this handler, or
  // the same fault once more, then ends the process the ordinary way.
  sigaction(sig, &g_previous[index_of(sig)], nullptr);
  if (!g_recording.exchange(true)) {
    write_record(sig, info);
    g_recorded.store(true);
  } else {
    for (int i = 0; i < kRecordWaitSteps && !g_recorded.load(); ++i) {
      timespec step{0, 10 * 1000 * 1000};
      nanosleep(&step, nullptr);
    }
  }
  errno = saved_errno;
  // A fault of an instruction comes again when the handler returns, now to
  // the previous action. A sent signal (kill, abort) is sent again.
  if (info->si_code > 0) return;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

Result<void> make_folders(const std::string& dir) {
  for (std::size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    std::string part = dir.substr(0, i);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return fail(part + ": " + std::strerror(errno));
  }
  return {};
}

}  // namespace

Result<void> open_log(const std::string& path, std::string_view program) {
  copy_name(g_program, program);
  auto slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    if (auto made = make_folders(path.substr(0, slash)); !made) return made;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && st.st_size > kMaxLogBytes) ::rename(path.c_str(), (path + ".1").c_str());
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(path + ": " + std::strerror(errno));
  int old = g_fd.exchange(fd);
  if (old >= 0) ::close(old);
  return {};
}

void log_line(std::string_view text) {
  int fd = g_fd.load();
  if (fd < 0) return;
  Line line;
  line.prefix().add(text).add("\n").write_to(fd);
}

void install_crash_handler(std::string_view build) {
  copy_name(g_build, build);
  if (g_program[0] == '?') copy_name(g_program, program_invocation_short_name);
  // The first backtrace loads the unwinder; the handler must not be the one to do it.
  void* warm[2];
  backtrace(warm, 2);
  // A stack of its own, so that a stack overflow of the main thread still
  // leaves a record; one set up before (a sanitizer's) is kept.
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    stack_t alt{};
    alt.ss_sp = g_alt_stack;
    alt.ss_size = sizeof g_alt_stack;
    sigaltstack(&alt, nullptr);
  }
  struct sigaction action {};
  action.sa_sigaction = on_fatal_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) sigaction(kFatalSignals[i], &action, &g_previous[i]);
}

std::string describe_wait_status(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    std::string text = "killed by signal " + std::to_string(sig) + " (SIG" + std::string(signal_name(sig)) + ")";
    if (WCOREDUMP(status)) text += ", core dumped";
    return text;
  }
  return "status " + std::to_string(status);
}

}  // namespace vl
