#pragma once
// The shared catalogue: "/catalog" with a "shared" query key (any method),
// the ticketed stream of its files, and who may use it.
#include "http/request.h"
#include "store/server.h"

namespace vs {

void sharedRoute(Server& s, const Request& req, Response& res);

// A ticketed audio request under "/media/tracks/"; always answers.
void serveShared(Server& s, const Request& req, Response& res);

struct SharedAccess {
  bool owner = false;
  bool member = false;
};
// The account's place in the shared catalogue. Server lock held.
SharedAccess sharedAccess(Server& s, const Account& account);

}  // namespace vs
