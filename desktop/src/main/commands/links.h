#pragma once
// The link commands.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "main/bridge.h"

namespace vl::shell {

Result<nlohmann::json> cmd_external(const Call&);
Result<nlohmann::json> cmd_register_login(const Call&);

// The link to hand to the browser (normalised), or the refusal text.
Result<std::string> allowed_external_link(std::string_view link);

}  // namespace vl::shell
