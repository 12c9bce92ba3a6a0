#include "memory.h"

#include <malloc.h>

namespace vl::platform {

void give_back_memory() { ::malloc_trim(0); }

}  // namespace vl::platform
