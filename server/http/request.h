#pragma once
// The request and answer every server handler sees, and the small operations
// all routes share: plain-text refusals, JSON answers and JSON bodies.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/target.h"
#include "json/json.h"
#include "vl/http/server.h"

namespace vs {

using Headers = vl::http::Headers;
using Response = vl::http::Response;

struct Request {
  std::string method;
  std::string path;       // percent-decoded
  std::string raw_path;   // as sent, before decoding
  std::string raw_query;  // after "?", as sent
  Query query;
  Headers headers;
  std::string body;
  bool body_too_large = false;           // more than the route's limit was sent
  bool body_unsaved = false;             // the route's spool file could not take the body
  std::shared_ptr<vl::http::Held> held;  // what the route's head step kept (a slot, a spool file)
  std::string remote;                    // client IP address as text

  std::string_view header(std::string_view name) const { return vl::http::find_header(headers, name); }
  std::vector<std::string_view> header_values(std::string_view name) const;
};

// Splits and decodes a request target into the request; false when its
// escapes are broken.
bool parse_target(std::string_view target, Request& out);

// A plain-text refusal: the status, the text and a line feed.
void refuse(Response& res, int status, std::string_view text);

// A JSON answer with status 200 of text already encoded, its line feed
// included; a kept answer is sent from where it is kept.
void ok_encoded(Response& res, std::string body);
void ok_encoded(Response& res, std::shared_ptr<const std::string> kept);

// A JSON answer with status 200 and a trailing line feed.
template <class T>
void ok(Response& res, const T& value) {
  std::string body = json::write(value);
  body += '\n';
  ok_encoded(res, std::move(body));
}

inline constexpr std::size_t kMaxBodyBytes = 2u << 20;
inline constexpr std::string_view kBadBody = "Некорректные данные";

// Reads the JSON body into target: one value, keys matched without regard to
// case, unknown keys refused. On failure answers 400 and gives false.
template <class T>
bool read(const Request& req, Response& res, T& target) {
  if (req.body_too_large || req.body.size() > kMaxBodyBytes || !json::read(req.body, target, true).empty()) {
    refuse(res, 400, kBadBody);
    return false;
  }
  return true;
}

// 48 lower-case hexadecimal digits from 24 secure random bytes.
std::string token();
// SHA-256 of the text as 64 lower-case hexadecimal digits.
std::string digest(std::string_view text);

}  // namespace vs
