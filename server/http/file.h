#pragma once
// File delivery for GET and HEAD: single byte ranges (206, 416), If-Range,
// If-Modified-Since / If-Unmodified-Since, Last-Modified, a content type by
// extension or by sniffing, and the bytes sent by the transport with sendfile.
#include <string>
#include <string_view>

#include "http/request.h"

namespace vs {

// Content type of a file name from a fixed table; empty when not listed.
std::string_view type_by_extension(std::string_view name);

// Content type of the first bytes of a file, by the WHATWG sniffing table;
// "application/octet-stream" when nothing matches. Looks at 512 bytes at most.
std::string detect_content_type(std::string_view data);

// Answers with the file at `path`. A missing file or one that is not a
// regular file gets 404 "404 page not found". A Content-Type already set on
// `res` is kept; other headers set before (Cache-Control, ...) stay.
void deliver_file(const Request& req, Response& res, const std::string& path);

// The same for a file already opened by the caller; the descriptor is taken
// over (closed when the answer is done). `name` gives the extension.
void deliver_fd(const Request& req, Response& res, int fd, std::string_view name);

}  // namespace vs
