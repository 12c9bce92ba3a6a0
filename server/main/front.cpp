#include "main/front.h"

#include <cstdlib>
#include <mutex>

#include "identity/password.h"
#include "identity/signin.h"
#include "library/library.h"
#include "main/call.h"
#include "media/media.h"
#include "profile/asset.h"
#include "profile/profile.h"
#include "shared/route.h"
#include "social/social.h"

namespace vs {

namespace {

// The desktop client's web view loads the interface under these.
constexpr std::string_view kWebViewOrigins[] = {"vlui://localhost", "http://vlui.localhost",
                                                "https://vlui.localhost"};
constexpr std::string_view kDevOrigins[] = {"http://127.0.0.1:5173", "http://localhost:5173"};

constexpr std::string_view kNoOrigin = "Источник недоступен";
constexpr std::string_view kNoRoute = "Нет такого запроса";
constexpr std::string_view kSignIn = "Войдите в аккаунт";
constexpr std::string_view kPublicAuth = "Используйте вход Vellomar";

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

using Route = void (*)(Call&);

struct Entry {
  std::string_view key;
  Route run;
};

const Entry kAccountRoutes[] = {
    {"GET library", library_get},   {"PUT library", library_put},     {"POST logout", logout},
    {"GET username", username_get}, {"POST username", username_post}, {"POST account", account_post},
    {"GET social", social_get},     {"POST social", social_post},     {"GET profile", profile_get},
    {"PUT profile", profile_put},
};

}  // namespace

bool public_mode() {
  const char* v = std::getenv("VELLOMAR_PUBLIC");
  return v && std::string_view(v) == "1";
}

bool origin_admitted(std::string_view origin, bool pub) {
  for (auto o : kWebViewOrigins)
    if (origin == o) return true;
  if (!pub)
    for (auto o : kDevOrigins)
      if (origin == o) return true;
  return false;
}

bool slug_path(std::string_view p) {
  if (p.size() == 27 && p.back() == '/') p.remove_suffix(1);
  if (p.size() != 26 || p[0] != '/' || p[17] != '-') return false;
  for (std::size_t i = 1; i < 26; ++i)
    if (i != 17 && !is_hex(p[i])) return false;
  return true;
}

namespace {

// Steps every answer shares: the origin policy and the front's own headers.
// False when the origin is refused (then answered).
bool admit_origin(const Request& req, Response& res) {
  bool pub = public_mode();
  std::string origin(req.header("Origin"));
  if (pub && origin.size() >= 5 && origin.ends_with(":5173")) {
    refuse(res, 403, kNoOrigin);
    return false;
  }
  if (!origin.empty()) {
    if (!origin_admitted(origin, pub)) {
      refuse(res, 403, kNoOrigin);
      return false;
    }
    res.set("Access-Control-Allow-Origin", origin);
  }
  // Answers differ by Origin; caches in between must keep them apart.
  res.set("Vary", "Origin");
  res.set("Cache-Control", "no-store");
  return true;
}

bool password_route(const Request& req, std::string_view route) {
  return req.method == "POST" && (route == "login" || route == "register" || route == "recover");
}

}  // namespace

void ServeHTTP(Server& s, Request& req, Response& res) {
  if (!admit_origin(req, res)) return;

  if (req.method == "OPTIONS") {
    res.set("Access-Control-Allow-Headers", "Authorization, Content-Type");
    res.set("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
    res.status = 204;
    return;
  }

  const std::string& path = req.path;
  if ((path.size() >= 7 && path.starts_with("/music/")) || slug_path(path)) return identity(s, req, res);
  if (path == "/catalog" && req.query.has("shared")) return sharedRoute(s, req, res);
  if (media(s, req, res)) return;
  if (assetRoute(s, req, res)) return;

  std::unique_lock lock(s.mu);
  std::string route = path.starts_with("/") ? path.substr(1) : path;
  Call call{s, req, res, lock, route, nullptr, {}};

  if (password_route(req, route)) {
    if (public_mode()) return refuse(res, 403, kPublicAuth);
    return auth(call);
  }

  call.account = s.signed_in(req.header("Authorization"), &call.session);
  if (!call.account) return refuse(res, 401, kSignIn);

  std::string key = req.method + " " + route;
  for (const auto& e : kAccountRoutes)
    if (e.key == key) return e.run(call);
  refuse(res, 404, kNoRoute);
}

vl::http::BodyPolicy body_policy(Server& s, const vl::http::Request& head) {
  vl::http::BodyPolicy policy;  // 2 MiB in memory within the request's read time
  Request req;
  if (!parse_target(head.target, req)) return policy;  // the handler answers 400
  bool upload = head.method == "POST" && (req.path == "/upload" || (req.path == "/catalog" && req.query.has("shared")));
  if (!head.has_body && !upload) return policy;
  req.method = head.method;
  req.headers = head.headers;
  req.remote = head.remote;

  // The same order as ServeHTTP, as far as the head can tell.
  Response res;
  auto answer = [&]() {
    policy.answer = std::move(res);
    return policy;
  };
  if (!admit_origin(req, res)) return answer();
  if (req.method == "OPTIONS" || req.method == "GET" || req.method == "HEAD") return policy;
  const std::string& path = req.path;
  if ((path.size() >= 7 && path.starts_with("/music/")) || slug_path(path)) return policy;
  if (path == "/catalog" && req.query.has("shared")) return sharedHead(s, req, policy, res) ? answer() : policy;
  if (req.method == "POST" && path == "/upload") return uploadHead(s, req, policy, res) ? answer() : policy;
  std::string route = path.starts_with("/") ? path.substr(1) : path;
  if (password_route(req, route)) return policy;
  {
    std::lock_guard lock(s.mu);
    if (s.signed_in(req.header("Authorization"))) return policy;
  }
  refuse(res, 401, kSignIn);
  return answer();
}

void handle(Server& s, vl::http::Request& in, vl::http::Response& res) {
  Request req;
  if (!parse_target(in.target, req)) {
    res.status = 400;
    res.set("Content-Type", "text/plain; charset=utf-8");
    res.body = "400 Bad Request";
    res.close = true;
    return;
  }
  req.method = std::move(in.method);
  req.headers = std::move(in.headers);
  req.body = std::move(in.body);
  req.body_too_large = in.body_too_large;
  req.body_unsaved = in.body_unsaved;
  req.held = in.held;
  req.remote = std::move(in.remote);
  ServeHTTP(s, req, res);
}

}  // namespace vs
