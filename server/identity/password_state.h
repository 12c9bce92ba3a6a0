#pragma once
// In-memory state of the password routes kept in the Server (guarded by the server lock).

namespace vs {

struct PasswordState {};

}  // namespace vs
