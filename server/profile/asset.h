#pragma once
// GET and HEAD of "/media/profiles/" addresses and POST "/upload". Gives true
// when it answered the request. Takes the server lock itself where needed.
#include "http/request.h"
#include "store/server.h"

namespace vs {

bool assetRoute(Server& s, const Request& req, Response& res);

}  // namespace vs
