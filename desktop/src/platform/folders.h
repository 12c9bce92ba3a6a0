#pragma once
#include <string>

#include "vl/result.h"

namespace vl::platform {

// An XDG base folder: the variable when it holds an absolute path, else the
// fallback under the home folder. Read afresh at each call.
std::string xdg_dir(const char* var, const char* fallback_under_home);

// The application's local data folder (not created by the look-up).
Result<std::string> local_data_folder();

// The application's state folder ($XDG_STATE_HOME, else ~/.local/state), where
// its logs live (not created by the look-up).
Result<std::string> state_folder();

}  // namespace vl::platform
