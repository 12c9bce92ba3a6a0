#pragma once
// The one handler of every request: origin policy, pre-flight, then the route
// table (main/routes.h) with its gates.
#include <memory>
#include <string_view>

#include "http/request.h"
#include "store/server.h"
#include "vl/http/server.h"

namespace vs {

// VELLOMAR_PUBLIC is exactly "1", read at each use.
bool public_mode();
// Whether a non-empty Origin value is admitted, compared byte for byte.
bool origin_admitted(std::string_view origin, bool public_mode);

void ServeHTTP(Server& s, Request& req, Response& res);

// The transport's steps, in their order. `note` reads the request's target
// and finds its route once, for the others.
std::shared_ptr<vl::http::Note> note(const vl::http::Request& head);
// Whether the route lets this request run on the I/O thread.
bool quick(Server& s, const vl::http::Request& head);
// Whether body_policy decides this request at once, without a lock (no body,
// no head step): then it runs on the I/O thread.
bool quick_policy(const vl::http::Request& head);
// What the head alone decides, before a byte of the body is read: how much
// body the request may send and where it goes, or the answer itself when the
// request is refused anyway (no session, no access, a busy upload slot).
vl::http::BodyPolicy body_policy(Server& s, const vl::http::Request& head);
// Runs ServeHTTP on the request.
void handle(Server& s, vl::http::Request& in, vl::http::Response& res);
// Runs it at once when the route lets a request run on the I/O thread while
// the server lock can be held shared without waiting; false, with the
// request untouched, when not (a writer holds the lock or waits for it).
bool try_handle(Server& s, vl::http::Request& in, vl::http::Response& res);

}  // namespace vs
