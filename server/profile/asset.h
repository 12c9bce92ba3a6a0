#pragma once
// GET and HEAD of "/media/profiles/" addresses and POST "/upload". Gives true
// when it answered the request. Takes the server lock itself where needed.
#include "http/request.h"
#include "store/server.h"

namespace vs {

bool assetRoute(Server& s, const Request& req, Response& res);

// POST "/upload" as far as its head decides: the session, the declared size
// and the quota. An upload that fits the quota is spooled to disk; one that
// would pass it is held in memory (its content may already be stored, which
// the quota does not count). True when `res` holds the answer already.
bool uploadHead(Server& s, const Request& head, vl::http::BodyPolicy& policy, Response& res);

}  // namespace vs
