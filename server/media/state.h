#pragma once
// In-memory state of the catalogue folder and lookups kept in the Server (own locks).

namespace vs {

struct MediaState {};

}  // namespace vs
