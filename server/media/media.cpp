#include "media/media.h"

namespace vs {

bool media(Server&, const Request&, Response&) { return false; }

}  // namespace vs
