/*
 * Fills in the shared request and response operations. The answer helpers replace whatever body
 * source was set earlier, since a response may hold text, a kept string or a file.
 */
#include "http/request.h"

#include "vl/crypto.h"

namespace vs {

// The views point into the request's own headers and hold as long as those are not changed.
std::vector<std::string_view> Request::header_values(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const auto& [k, v] : headers)
    if (vl::http::iequals(k, name)) out.push_back(v);
  return out;
}

// Parses into a local Target first, so a failed parse leaves the request untouched.
bool parse_target(std::string_view target, Request& out) {
  Target t;
  if (!parse_target(target, t)) return false;
  out.path = std::move(t.path);
  out.raw_path = std::move(t.raw_path);
  out.raw_query = std::move(t.raw_query);
  out.query = std::move(t.query);
  return true;
}

void refuse(Response& res, int status, std::string_view text) {
  res.status = status;
  // A length set for an earlier body would not fit this text.
  res.erase("Content-Length");
  res.set("Content-Type", "text/plain; charset=utf-8");
  res.set("X-Content-Type-Options", "nosniff");
  res.body = std::string(text);
  res.body += '\n';
  res.kept.reset();
  res.file.reset();
}

void ok_encoded(Response& res, std::string body) {
  res.status = 200;
  res.set("Content-Type", "application/json");
  res.body = std::move(body);
  res.kept.reset();
  res.file.reset();
}

void ok_encoded(Response& res, std::shared_ptr<const std::string> kept) {
  ok_encoded(res, std::string());
  // Must follow the call above, which resets kept.
  res.kept = std::move(kept);
}

std::string token() { return vl::random_token(); }

std::string digest(std::string_view text) { return vl::sha256_hex(text); }

}  // namespace vs
