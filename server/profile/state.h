#pragma once
// In-memory state of profiles and profile media kept in the Server.

namespace vs {

struct ProfileState {};

}  // namespace vs
