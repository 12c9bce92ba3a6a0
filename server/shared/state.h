#pragma once
// In-memory state of the shared catalogue kept in the Server (stream tickets under the server lock).

namespace vs {

struct SharedState {};

}  // namespace vs
