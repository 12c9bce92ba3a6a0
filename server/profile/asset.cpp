#include "profile/asset.h"

namespace vs {

bool assetRoute(Server&, const Request&, Response&) { return false; }

}  // namespace vs
