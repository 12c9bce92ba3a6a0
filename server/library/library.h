#pragma once
// GET and PUT library (signed in, server lock held).
#include "store/call.h"

namespace vs {

void library_get(Call& call);
void library_put(Call& call);

}  // namespace vs
