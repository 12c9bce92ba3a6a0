#include "bodies.h"

namespace vl {

// The overlay window is not part of this build yet.
Result<nlohmann::json> cmd_overlay(const Call& call) {
  if (!call.args["enabled"].get<bool>()) return nullptr;  // no overlay open, nothing to close
  return fail("Оверлей недоступен");
}

}  // namespace vl
