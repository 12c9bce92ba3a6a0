#pragma once

namespace vl::platform {

// Hands memory the process has freed back to the system, from every thread's
// heap: a burst of large answers otherwise stays held once it is over.
void give_back_memory();

// Large blocks get mappings of their own, unmapped when freed, and a heap's
// free top goes back past a fixed size: the allocator's own adaptive limits
// otherwise grow with the largest block seen and keep bursts held.
void give_back_large_blocks();

}  // namespace vl::platform
