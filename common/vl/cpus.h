#pragma once
// How many processors this process may run on.
#include <cstddef>

namespace vl {

// The processors of the process's affinity mask (what taskset or a container
// leaves it), at least 1; the machine's count when the mask cannot be read.
std::size_t usable_cpus();

}  // namespace vl
