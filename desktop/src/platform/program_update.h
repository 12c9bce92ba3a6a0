#pragma once
#include <sys/types.h>

#include <string>
#include <string_view>

#include "vl/result.h"

namespace vl::platform {

// Writes a new program beside the given program file (same folder, so putting
// it in place is a rename): a fresh name created exclusively, mode 0755.
// Answers its path, or the system's error text with nothing left behind.
Result<std::string> stage_program(const std::string& program, std::string_view bytes);

// Starts, in a session of its own and with only standard input, output and
// error, a script in a private temporary folder that waits until process pid
// has ended, moves staged over program (on failure it removes staged), starts
// program and removes itself and its folder. Answers the system's error text
// when the script cannot be written or started.
Result<void> start_program_swap(pid_t pid, const std::string& staged, const std::string& program);

}  // namespace vl::platform
