#pragma once
// GET and HEAD of "/media/tracks/" addresses, "/catalog", "/enrich" and
// "/commons". Gives true when it answered the request.
#include "http/request.h"
#include "store/server.h"

namespace vs {

bool media(Server& s, const Request& req, Response& res);

// Whether a request that media takes can be answered on the transport's I/O
// thread: the list or a track address without a ticket, once the folder has
// been scanned (later scans run in the background).
bool media_quick(Server& s, const Request& head);

}  // namespace vs
