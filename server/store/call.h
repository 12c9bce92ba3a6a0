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
  // The server lock, held on entry and to be held on return. A route may
  // release it around slow work (password hashing) and must then look its
  // records up again after re-locking: `account` may be gone by then. A route
  // behind a shared gate gets it empty: the server lock is held shared for
  // it, and it changes nothing the lock guards and commits nothing.
  std::unique_lock<ServerMutex>& lock;
  std::string route;           // path without its leading "/"
  Account* account = nullptr;  // the signed-in account (account routes only)
  std::string session;         // digest of the caller's session token (account routes only)

  // The caller found anew through its session once `lock` has been let go (by
  // a commit); nullptr when the session or its account is gone meanwhile.
  Account* again() { return account = server.signed_in(req.header("Authorization"), &session); }
};

}  // namespace vs
