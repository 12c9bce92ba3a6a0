#pragma once
// Password sign-in and the account routes. All run with the server lock held
// (see Call); the password hashing releases it.
#include "store/call.h"

namespace vs {

// POST login, register, recover (no session needed; call.route names which).
void auth(Call& call);
// POST logout, GET/POST username, POST account (signed in).
void logout(Call& call);
void username_get(Call& call);
void username_post(Call& call);
void account_post(Call& call);

}  // namespace vs
