#pragma once
// In-memory state of the social routes kept in the Server.

namespace vs {

struct SocialState {};

}  // namespace vs
