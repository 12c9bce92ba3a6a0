#include "bodies.h"

namespace vl {

// The updater is not part of this build yet.
Result<nlohmann::json> cmd_check_update(const Call&) { return fail("Обновление недоступно"); }
Result<nlohmann::json> cmd_install_update(const Call&) { return fail("Обновление недоступно"); }

}  // namespace vl
