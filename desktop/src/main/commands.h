#pragma once
#include <vector>

#include "bridge.h"

namespace vl {

// The fourteen commands in one table; the page's own copy must agree with it.
const std::vector<CommandSpec>& command_table();

}  // namespace vl
