#pragma once
// GET and PUT profile (signed in, server lock held).
#include "store/call.h"

namespace vs {

void profile_get(Call& call);
void profile_put(Call& call);

}  // namespace vs
