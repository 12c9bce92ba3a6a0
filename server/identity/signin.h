#pragma once
// Browser sign-in: every method on a path under "/music/" and the slug
// addresses. Takes the sign-in lock, and the server lock only to finish.
#include "http/request.h"
#include "store/server.h"

namespace vs {

void identity(Server& s, const Request& req, Response& res);

}  // namespace vs
