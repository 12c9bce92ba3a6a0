#pragma once
// The process's log: a file opened once at start and kept open, so that the
// handler of a fatal signal has only to write to it. Each line carries the
// UTC time, the program's name and its process id.
#include <string>
#include <string_view>

#include "vl/result.h"

namespace vl {

// Opens the log at `path` for appending (folders 0700 and file 0600 made as
// needed) and names the program in its lines. A log past its size limit is
// moved to `path` + ".1" first. Call it once, early, on one thread.
Result<void> open_log(const std::string& path, std::string_view program);

// Appends one line; from any thread. Without an open log it does nothing.
void log_line(std::string_view text);

// Installs the handler of SIGSEGV, SIGABRT, SIGBUS, SIGFPE and SIGILL: it
// writes a record (time, program, `build`, signal, thread, backtrace) to the
// log and then lets the signal end the process as it would have without it
// (a handler installed before, such as a sanitizer's, still runs). Without
// an open log the record goes to standard error. Call it first thing in main.
void install_crash_handler(std::string_view build);

// "exit status 3", "killed by signal 9 (SIGKILL)" and the like, from a
// status that waitpid gave.
std::string describe_wait_status(int status);

}  // namespace vl
