#pragma once
// In-memory state of the browser sign-in kept in the Server (its own lock, taken before the server lock).

namespace vs {

struct SigninState {};

}  // namespace vs
