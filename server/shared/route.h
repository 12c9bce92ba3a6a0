#pragma once
// The shared catalogue: "/catalog" with a "shared" query key (any method),
// the ticketed stream of its files, and who may use it.
#include <chrono>

#include "http/request.h"
#include "shared/access.h"
#include "store/server.h"

namespace vs {

void sharedRoute(Server& s, const Request& req, Response& res);

// The owner's upload as far as its head decides: the session, the role and
// the import's own checks; an admitted upload's body is spooled to its import
// file. True when `res` holds the answer already.
bool sharedHead(Server& s, const Request& head, vl::http::BodyPolicy& policy, Response& res);

// A ticketed audio request under "/media/tracks/"; always answers.
void serveShared(Server& s, const Request& req, Response& res);

// The account's place in the shared catalogue. Server lock held.
SharedAccess sharedAccess(Server& s, const Account& account);

// The audio file of an entry in the folder "shared" beside store.json.
std::string sharedPath(const Server& s, const SharedTrack& entry);

}  // namespace vs
