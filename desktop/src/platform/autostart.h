#pragma once
#include <string>

#include "vl/result.h"

namespace vl::platform {

// Start at log-on through an XDG autostart entry that starts the program
// file with no arguments.
Result<void> autostart_enable(const std::string& program);
Result<void> autostart_disable();
bool autostart_enabled();

// Quotes a path for the Exec key of a desktop entry.
std::string desktop_exec_quote(const std::string& path);
// Escapes a value for a string key of a desktop entry file.
std::string desktop_entry_value(const std::string& value);

}  // namespace vl::platform
