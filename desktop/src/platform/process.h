#pragma once
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "vl/result.h"

namespace vl::platform {

// The running program's own file, resolved once at start (a replaced file
// reads "... (deleted)" later, so the suffix is stripped).
Result<std::string> self_path();

// A started child with its standard input and output on pipes. The parent's
// ends are close-on-exec, so no other program inherits them.
struct Child {
  pid_t pid = -1;
  int stdin_write = -1;
  int stdout_read = -1;
};

// Starts program with args (argv[0] is the program path), the whole
// environment inherited, standard error shared, nothing else open.
Result<Child> spawn_with_pipes(const std::string& program, const std::vector<std::string>& args);

// Calls `ended` with the wait status once the child ends, on a thread of its
// own that waits for it (and so reaps it).
void watch_child(pid_t pid, std::function<void(int status)> ended);

enum class LineStatus { line, eof, timeout, too_long, error };
struct LineRead {
  LineStatus status;
  std::string text;  // bytes read, up to and including the first "\n"
  int error = 0;
};
// Reads up to the first newline, waiting at most the given time in all.
LineRead read_first_line(int fd, std::chrono::milliseconds limit, std::size_t max_bytes);

}  // namespace vl::platform
