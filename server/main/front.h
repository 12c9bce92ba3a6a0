#pragma once
// The one handler of every request: origin policy, pre-flight, the route
// table and the bearer gate.
#include <string_view>

#include "http/request.h"
#include "store/server.h"
#include "vl/http/server.h"

namespace vs {

// VELLOMAR_PUBLIC is exactly "1", read at each use.
bool public_mode();
// Whether a non-empty Origin value is admitted, compared byte for byte.
bool origin_admitted(std::string_view origin, bool public_mode);
// The slug address of the browser sign-in: "/" 16 hex "-" 8 hex, optional "/".
bool slug_path(std::string_view path);

void ServeHTTP(Server& s, Request& req, Response& res);

// What the head alone decides, before a byte of the body is read: how much
// body the request may send and where it goes, or the answer itself when the
// request is refused anyway (no session, no access, a busy upload slot).
vl::http::BodyPolicy body_policy(Server& s, const vl::http::Request& head);

// Transport entry: decodes the target and runs ServeHTTP.
void handle(Server& s, vl::http::Request& in, vl::http::Response& res);

}  // namespace vs
