/*
 * Adjusts glibc's malloc: one call trims the heaps at once, the other sets limits for later
 * allocations and frees.
 */
#include "platform/memory.h"

#include <malloc.h>

namespace vl::platform {

namespace {

constexpr int kOwnMappingBytes = 256 << 10;
constexpr int kTrimTopBytes = 1 << 20;

}  // namespace

void give_back_memory() { ::malloc_trim(0); }

void give_back_large_blocks() {
  ::mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
  ::mallopt(M_TRIM_THRESHOLD, kTrimTopBytes);
}

}  // namespace vl::platform
