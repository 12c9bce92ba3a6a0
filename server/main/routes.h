#pragma once
// Every route of the server in one table, in the order ServeHTTP tries them:
// which requests a route takes, what stands before it, what body it may send
// and whether it may run on the transport's I/O thread. The front, the body
// policy and the quick check all read these rows.
#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

#include "http/request.h"
#include "store/call.h"
#include "store/server.h"
#include "vl/http/server.h"

namespace vs {

// Request methods as bits of a set. OPTIONS is the front's own (pre-flight)
// and reaches no route.
enum Method : std::uint8_t {
  kGet = 1,
  kHead = 2,
  kPost = 4,
  kPut = 8,
  kDelete = 16,
  kOther = 32,  // any method not named above
  kAnyMethod = 63,
};
std::uint8_t method_bit(std::string_view method);

// Which requests a row takes, by their decoded path.
struct Match {
  enum Kind : std::uint8_t {
    kExact,     // the path is `path`
    kPrefix,    // the path begins with `path`
    kSlug,      // the slug address of the browser sign-in
    kQueryKey,  // the path is `path` and the query has `key` (with the first value `value`, when given)
    kAll,       // any path
  };
  Kind kind;
  std::string_view path;
  std::string_view key;
  std::string_view value;

  bool takes(const Request& req) const;
};

// What stands between a request and its route.
enum class Gate : std::uint8_t {
  kNone,     // nothing: the route takes what it needs itself, the server lock included
  kLock,     // the server lock, held from before the route until its answer
  kAccount,  // the server lock and a live bearer session; 401 without one
};

// How the server lock is held for a route behind a gate.
enum class Hold : std::uint8_t {
  kExclusive,  // exclusive from before the gate until the answer
  kShared,     // shared (Call::lock stays empty): the route only reads what the lock guards and commits nothing
  kBodyFirst,  // nothing at first: the route reads its body and then takes the lock exclusive with Call::enter
};

struct Route {
  std::string_view name;
  std::uint8_t methods;
  Match match;
  Gate gate;
  std::uint64_t body_limit;  // bytes; more is refused (the route sees body_too_large)
  // How long the body may take once the head is admitted; zero keeps the
  // request's read time.
  std::chrono::seconds body_time;
  // True when the request may run on the I/O thread (no long waits, no lock
  // held for long); nullptr: never.
  bool (*quick)(Server& s, const Request& head);
  // What the head decides before a byte of the body is read: a spool for the
  // body, or the answer itself (then true). nullptr: only the gate.
  bool (*head)(Server& s, const Request& head, vl::http::BodyPolicy& policy, Response& res);
  // The route itself: `plain` for Gate::kNone, `locked` for the others.
  void (*plain)(Server& s, const Request& req, Response& res);
  void (*locked)(Call& call);
  Hold hold = Hold::kExclusive;
  // A reading route under a shared hold that may run on the I/O thread
  // whenever the hold can be had without waiting (else it runs on the pool).
  bool at_once = false;
};

// The table, in order; its last row takes every request.
std::span<const Route> routes();

// The first row that takes the request (its method, decoded path and query).
const Route& route_of(const Request& req);

}  // namespace vs
