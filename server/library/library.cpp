#include "library/library.h"

namespace vs {

void library_get(Call& c) { refuse(c.res, 404, "Нет такого запроса"); }
void library_put(Call& c) { refuse(c.res, 404, "Нет такого запроса"); }

}  // namespace vs
