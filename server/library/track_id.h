#pragma once
#include <string_view>

namespace vs {

// The one grammar every stored track ID must match, whole.
bool track_id_ok(std::string_view id);

}  // namespace vs
