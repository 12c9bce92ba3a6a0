#pragma once
#include "http/request.h"

namespace vs {

class Server;

// Every request under "/music/" and every slug address: the client routes of
// the browser sign-in (providers, start, link, finish) and, for GET, the
// browser's side (one-time links, direct start, provider returns).
void identity(Server& server, Request& req, Response& res);

}  // namespace vs
