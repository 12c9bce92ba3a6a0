#pragma once

namespace vl::platform {

// Hands memory the process has freed back to the system, from every thread's
// heap: a burst of large answers otherwise stays held once it is over.
void give_back_memory();

}  // namespace vl::platform
