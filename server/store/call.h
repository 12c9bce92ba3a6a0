#pragma once
// What the front hands to the routes it runs under the server lock: one
// request, its answer and the lock, with the caller once the gate found it.
#include <mutex>
#include <string>

#include "http/request.h"
#include "store/server.h"

namespace vs {

struct Call {
  Server& server;
  const Request& req;
  Response& res;
  // The server lock, held on entry by an exclusive route. A route may
  // release it around slow work and must then look its records up again
  // after re-locking: `account` may be gone by then. A route behind a shared
  // gate gets it not held: the server lock is held shared for it, and it
  // changes nothing the lock guards and commits nothing. A route that reads
  // its body first gets it not held either, and takes it with enter().
  std::unique_lock<ServerMutex>& lock;
  std::string route;           // path without its leading "/"
  Account* account = nullptr;  // the signed-in account (account routes only)
  std::string session;         // digest of the caller's session token (account routes only)
  bool gated = false;          // behind the bearer gate

  // The caller found anew through its session once `lock` has been let go (by
  // a commit); nullptr when the session or its account is gone meanwhile.
  Account* again() { return account = server.signed_in(req.header("Authorization"), &session); }

  // Takes `lock` exclusive and passes the bearer gate (for a gated route);
  // false when the caller is not signed in any more (then answered 401).
  bool enter() {
    lock.lock();
    if (!gated || again()) return true;
    refuse(res, 401, kSignIn);
    return false;
  }

  // Reads the JSON body into `body` and gives it to `check` with nothing
  // held, then enter(); false when answered: 401 before a bad body's 400, as
  // when the gate came first. `checked`: what `check` gave.
  template <class T, class Check>
  bool read_and_enter(T& body, Check&& check, bool& checked) {
    Response unread;
    const bool parsed = read(req, unread, body);
    checked = parsed && check(body);
    if (!enter()) return false;
    if (!parsed) refuse(res, 400, kBadBody);  // read's own refusal
    return parsed;
  }
  template <class T>
  bool read_and_enter(T& body) {
    bool checked;
    return read_and_enter(
        body, [](const T&) { return true; }, checked);
  }
};

}  // namespace vs
