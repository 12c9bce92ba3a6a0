#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vs {

// How a child process ended.
enum class ChildEnd {
  exited,     // ran to its end; see `status`
  no_start,   // could not be started (not on the search path, no resources)
  overran,    // killed at the deadline
  abandoned,  // killed because the caller no longer wants the result
};

struct ChildResult {
  ChildEnd end = ChildEnd::no_start;
  int status = -1;  // exit status when it exited on its own, else -1
  bool ok() const { return end == ChildEnd::exited && status == 0; }
};

struct ChildOptions {
  std::chrono::steady_clock::time_point deadline;
  // Receives standard output as it arrives.
  std::function<void(std::string_view)> out;
  // Asked a few times a second; true ends the child early (the client left).
  std::function<bool()> gone;
};

// Runs a program found on the search path with the given argument vector
// (argv[0] is the program name); no shell is involved. Standard input and
// standard error are /dev/null and no other descriptor of this process reaches
// the child. The child is killed with SIGKILL at the deadline or when `gone`
// says so, and it is always reaped before this returns.
ChildResult runChild(const std::vector<std::string>& argv, const ChildOptions& opt);

}  // namespace vs
