#pragma once
// In-memory state of the password routes kept in the Server (guarded by the server lock).
#include "identity/credentials.h"
#include "identity/hashing.h"

namespace vs {

struct PasswordState {
  PasswordAttempts attempts;  // counted password requests by client address; its own lock
  HashQueue hashing;          // its own lock
};

}  // namespace vs
