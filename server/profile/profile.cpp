#include "profile/profile.h"

namespace vs {

void profile_get(Call& c) { refuse(c.res, 404, "Нет такого запроса"); }
void profile_put(Call& c) { refuse(c.res, 404, "Нет такого запроса"); }

}  // namespace vs
