#pragma once
#include <vector>

#include "main/bridge.h"

namespace vl::shell {

// The fourteen commands in one table; the page's own copy must agree with it.
const std::vector<CommandSpec>& command_table();

}  // namespace vl::shell
