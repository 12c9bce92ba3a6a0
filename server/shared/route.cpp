#include "shared/route.h"

namespace vs {

void sharedRoute(Server&, const Request&, Response& res) { refuse(res, 404, "Нет такого запроса"); }
void serveShared(Server&, const Request&, Response& res) { refuse(res, 404, "404 page not found"); }
SharedAccess sharedAccess(Server&, const Account&) { return {}; }

}  // namespace vs
