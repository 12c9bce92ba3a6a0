#include "identity/password.h"

namespace vs {

void auth(Call& c) { refuse(c.res, 404, "Нет такого запроса"); }
void logout(Call& c) { refuse(c.res, 404, "Нет такого запроса"); }
void username_get(Call& c) { refuse(c.res, 404, "Нет такого запроса"); }
void username_post(Call& c) { refuse(c.res, 404, "Нет такого запроса"); }
void account_post(Call& c) { refuse(c.res, 404, "Нет такого запроса"); }

}  // namespace vs
