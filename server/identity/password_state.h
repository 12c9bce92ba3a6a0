#pragma once
// In-memory state of the password routes kept in the Server (guarded by the server lock).
#include "identity/credentials.h"

namespace vs {

struct PasswordState {
  PasswordAttempts attempts;  // counted password requests by client address
};

}  // namespace vs
