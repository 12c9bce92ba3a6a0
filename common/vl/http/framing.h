#pragma once
// What a request head must say for the end of its body, and so the start of
// the next request, to be beyond doubt (HTTP/1.1 message framing).
#include "vl/http/headers.h"

namespace vl::http {

enum class Framing {
  ok,
  bad,             // 400, and the connection closes
  unknown_coding,  // 501: a transfer coding other than chunked
};

// Transfer-Encoding: only in HTTP/1.1, a list of tokens ending in chunked,
// with no other coding. Host, in HTTP/1.1: exactly one, a host with an
// optional port (or empty).
Framing check_framing(unsigned version, const Headers& headers);

}  // namespace vl::http
