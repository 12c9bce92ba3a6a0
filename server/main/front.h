#pragma once
// The one handler of every request: origin policy, pre-flight, the route
// table and the bearer gate.
#include <chrono>
#include <cstdint>
#include <string_view>

#include "http/request.h"
#include "store/server.h"
#include "vl/http/server.h"

namespace vs {

inline constexpr std::uint64_t kProfileUploadBytes = 16u << 20;
inline constexpr std::uint64_t kSharedUploadBytes = 90u << 20;
// Upload bodies may take this long once the sender's session has been checked.
inline constexpr std::chrono::seconds kUploadBodyTime{180};

// VELLOMAR_PUBLIC is exactly "1", read at each use.
bool public_mode();
// Whether a non-empty Origin value is admitted, compared byte for byte.
bool origin_admitted(std::string_view origin, bool public_mode);
// The slug address of the browser sign-in: "/" 16 hex "-" 8 hex, optional "/".
bool slug_path(std::string_view path);

void ServeHTTP(Server& s, Request& req, Response& res);

// Decides, from the head alone, how much body a request may send and how.
vl::http::BodyPolicy body_policy(Server& s, const vl::http::Request& head);

// Transport entry: decodes the target and runs ServeHTTP.
void handle(Server& s, vl::http::Request& in, vl::http::Response& res);

}  // namespace vs
