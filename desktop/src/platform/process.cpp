/*
 * Starts child programs on pipes, waits for their end, reads the first line of their output, and
 * finds the running program's own file. The caller of spawn_with_pipes owns the returned
 * descriptors; the pid suits watch_child and the output end read_first_line.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>

extern char** environ;

namespace vl::platform {

Result<std::string> self_path() {
  // Resolved on the first call and then kept, a failure included.
  static const Result<std::string> path = []() -> Result<std::string> {
    char buf[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    if (n < 0) return fail(std::strerror(errno));
    std::string p(buf, std::size_t(n));
    const std::string deleted = " (deleted)";
    if (p.size() > deleted.size() && p.compare(p.size() - deleted.size(), deleted.size(), deleted) == 0)
      p.resize(p.size() - deleted.size());
    return p;
  }();
  return path;
}

Result<Child> spawn_with_pipes(const std::string& program, const std::vector<std::string>& args) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return fail(std::strerror(errno));
  if (pipe2(out, O_CLOEXEC) != 0) {
    // Saved first, as close may overwrite errno.
    int e = errno;
    close(in[0]);
    close(in[1]);
    return fail(std::strerror(e));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // The child keeps only its three standard streams.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::vector<char*> argv;
  // The pointers lead into `args`, which must stay unchanged until the spawn returns.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Were the parent to keep out[1], reading the child's output would never reach end of file.
  close(in[0]);
  close(out[1]);
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    return fail(std::strerror(rc));
  }
  return Child{pid, in[1], out[0]};
}

// `ended` runs on the detached thread, and not at all if waitpid fails, for instance when the
// child was reaped elsewhere.
void watch_child(pid_t pid, std::function<void(int status)> ended) {
  std::thread([pid, ended = std::move(ended)] {
    int status = 0;
    pid_t r;
    do {
      r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r == pid) ended(status);
  }).detach();
}

LineRead read_first_line(int fd, std::chrono::milliseconds limit, std::size_t max_bytes) {
  using clock = std::chrono::steady_clock;
  // One deadline covers all rounds, so output that trickles in cannot extend the wait.
  auto deadline = clock::now() + limit;
  LineRead r{LineStatus::error, {}, 0};
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    if (left <= 0) {
      r.status = LineStatus::timeout;
      return r;
    }
    pollfd p{fd, POLLIN, 0};
    int n = poll(&p, 1, int(left));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      r.error = errno;
      return r;
    }
    if (n == 0) continue;
    char c;
    ssize_t got = read(fd, &c, 1);  // one byte at a time: nothing past the line is consumed
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      r.error = errno;
      return r;
    }
    if (got == 0) {
      // Output ending without a newline still counts: "ok" then end of file gives `line`, no bytes
      // at all give `eof`.
      r.status = r.text.empty() ? LineStatus::eof : LineStatus::line;
      return r;
    }
    r.text += c;
    if (c == '\n') {
      r.status = LineStatus::line;
      return r;
    }
    // Tested after the newline: with max_bytes 4, "abc\n" is a line and "abcd" is too long.
    if (r.text.size() >= max_bytes) {
      r.status = LineStatus::too_long;
      return r;
    }
  }
}

}  // namespace vl::platform
