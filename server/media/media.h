#pragma once
// GET and HEAD of "/media/tracks/" addresses, "/catalog", "/enrich" and
// "/commons". Gives true when it answered the request.
#include "http/request.h"
#include "store/server.h"

namespace vs {

bool media(Server& s, const Request& req, Response& res);

// A catalogue request that can be answered on the transport's I/O thread: GET
// or HEAD of the list or of a track address without a ticket, once the folder
// has been scanned (later scans run in the background).
bool media_quick(Server& s, const vl::http::Request& head);

}  // namespace vs
