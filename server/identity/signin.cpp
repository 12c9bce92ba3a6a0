#include "identity/signin.h"

namespace vs {

void identity(Server&, const Request&, Response& res) { refuse(res, 404, "Нет такого запроса"); }

}  // namespace vs
