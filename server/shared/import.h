#pragma once
// The owner's upload to the shared catalogue.
#include <string>
#include <string_view>

#include "http/request.h"
#include "store/server.h"

namespace vs {

// Runs the whole import for the session (by token digest) that the dispatch
// found to be the owner's. Takes the server lock itself, twice, never while
// the body is read or ffmpeg and ffprobe run.
void importShared(Server& s, const Request& req, Response& res, const std::string& sessionKey);


}  // namespace vs
