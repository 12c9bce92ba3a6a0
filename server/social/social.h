#pragma once
// GET and POST social (signed in, server lock held).
#include "store/call.h"

namespace vs {

void social_get(Call& call);
void social_post(Call& call);

}  // namespace vs
