#include "social/social.h"

namespace vs {

void social_get(Call& c) { refuse(c.res, 404, "Нет такого запроса"); }
void social_post(Call& c) { refuse(c.res, 404, "Нет такого запроса"); }

}  // namespace vs
