#pragma once
// Browser sign-in: every method on a path under "/music/" and the slug
// addresses. Takes the sign-in lock, and the server lock only to finish.
#include <string_view>

#include "http/request.h"
#include "store/server.h"

namespace vs {

void identity(Server& s, const Request& req, Response& res);

// The slug address of the browser sign-in: "/" 16 hex "-" 8 hex, optional "/".
bool slug_path(std::string_view path);

}  // namespace vs
