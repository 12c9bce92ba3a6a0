#pragma once
// GET and HEAD of "/media/tracks/" addresses, "/catalog", "/enrich" and
// "/commons". Gives true when it answered the request.
#include "http/request.h"
#include "store/server.h"

namespace vs {

bool media(Server& s, const Request& req, Response& res);

}  // namespace vs
