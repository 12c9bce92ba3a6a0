#pragma once
// Test variants end themselves at a named point (the setting kill_point), so
// that tests can see what a kill -9 just there leaves on disk.
#include <string_view>

namespace vs {

void killPoint(std::string_view point);

}  // namespace vs
