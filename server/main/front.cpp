#include "main/front.h"

#include <cstdlib>
#include <mutex>
#include <shared_mutex>

#include "main/routes.h"
#include "store/call.h"

namespace vs {
namespace {

// The desktop client's web view loads the interface under these.
constexpr std::string_view kWebViewOrigins[] = {"vlui://localhost", "http://vlui.localhost", "https://vlui.localhost"};
constexpr std::string_view kDevOrigins[] = {"http://127.0.0.1:5173", "http://localhost:5173"};

constexpr std::string_view kNoOrigin = "Источник недоступен";

// What the front reads once from a request's head: the decoded target and
// the route it names.
struct Routed : vl::http::Note {
  bool parsed = false;
  Request target;  // method, path, raw path, raw query and query
  const Route* route = nullptr;
};

// The note of a request whose target could be read; nullptr otherwise.
Routed* routed(const vl::http::Request& head) {
  auto* n = static_cast<Routed*>(head.note.get());
  return n && n->parsed ? n : nullptr;
}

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

// `reading`: a shared hold of the server lock already taken for the route.
void serve(Server& s, Request& req, Response& res, const Route& route, std::shared_lock<ServerMutex> reading = {}) {
  if (!admit_origin(req, res)) return;

  if (req.method == "OPTIONS") {
    res.set("Access-Control-Allow-Headers", "Authorization, Content-Type");
    res.set("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
    res.status = 204;
    return;
  }

  if (route.gate == Gate::kNone) return route.plain(s, req, res);
  const bool gated = route.gate == Gate::kAccount;
  // Without a live session the answer is known without the server lock.
  if (gated && !s.session_live(req.header("Authorization"))) return refuse(res, 401, kSignIn);
  std::unique_lock<ServerMutex> lock(s.mu, std::defer_lock);
  if (route.hold == Hold::kShared && !reading)
    reading = std::shared_lock<ServerMutex>(s.mu);
  else if (route.hold == Hold::kExclusive)
    lock.lock();
  Call call{s, req, res, lock, req.path.starts_with("/") ? req.path.substr(1) : req.path, nullptr, {}, gated};
  if (gated && route.hold != Hold::kBodyFirst && !call.again()) return refuse(res, 401, kSignIn);
  route.locked(call);
}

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

void ServeHTTP(Server& s, Request& req, Response& res) { serve(s, req, res, route_of(req)); }

std::shared_ptr<vl::http::Note> note(const vl::http::Request& head) {
  auto n = std::make_shared<Routed>();
  n->parsed = parse_target(head.target, n->target);
  if (n->parsed) {
    n->target.method = head.method;
    n->route = &route_of(n->target);
  }
  return n;
}

bool quick(Server& s, const vl::http::Request& head) {
  const Routed* n = routed(head);
  return n && n->route->quick && n->route->quick(s, n->target);
}

bool quick_policy(const vl::http::Request& head) {
  const Routed* n = routed(head);
  return !n || (!head.has_body && !n->route->head);
}

vl::http::BodyPolicy body_policy(Server& s, const vl::http::Request& head) {
  vl::http::BodyPolicy policy;  // 2 MiB in memory within the request's read time
  const Routed* n = routed(head);
  if (!n) return policy;  // the handler answers 400
  const Route& route = *n->route;
  if (!head.has_body && !route.head) return policy;
  Request req = n->target;
  req.headers = head.headers;
  req.remote = head.remote;

  // The steps of ServeHTTP, as far as the head can tell.
  Response res;
  auto answer = [&]() {
    policy.answer = std::move(res);
    return policy;
  };
  if (!admit_origin(req, res)) return answer();
  if (req.method == "OPTIONS") return policy;
  policy.limit = route.body_limit;
  policy.deadline = route.body_time;
  if (route.head) return route.head(s, req, policy, res) ? answer() : policy;
  // A reading request is answered after its body, like any other of its kind.
  if (route.gate != Gate::kAccount || (method_bit(req.method) & (kGet | kHead))) return policy;
  if (s.session_live(req.header("Authorization"))) {
    std::shared_lock lock(s.mu);
    if (s.signed_in(req.header("Authorization"))) return policy;
  }
  refuse(res, 401, kSignIn);
  return answer();
}

namespace {

void run(Server& s, vl::http::Request& in, vl::http::Response& res, std::shared_lock<ServerMutex> reading) {
  Request req;
  auto* n = static_cast<Routed*>(in.note.get());
  if (n ? !n->parsed : !parse_target(in.target, req)) {
    res.status = 400;
    res.set("Content-Type", "text/plain; charset=utf-8");
    res.body = "400 Bad Request";
    res.close = true;
    return;
  }
  if (n) req = std::move(n->target);
  req.method = std::move(in.method);
  req.headers = std::move(in.headers);
  req.body = std::move(in.body);
  req.body_too_large = in.body_too_large;
  req.body_unsaved = in.body_unsaved;
  req.held = in.held;
  req.remote = std::move(in.remote);
  serve(s, req, res, n ? *n->route : route_of(req), std::move(reading));
}

}  // namespace

void handle(Server& s, vl::http::Request& in, vl::http::Response& res) { run(s, in, res, {}); }

bool try_handle(Server& s, vl::http::Request& in, vl::http::Response& res) {
  const Routed* n = routed(in);
  if (!n || !n->route->at_once) return false;
  std::shared_lock<ServerMutex> reading(s.mu, std::try_to_lock);
  if (!reading) return false;
  run(s, in, res, std::move(reading));
  return true;
}

}  // namespace vs
