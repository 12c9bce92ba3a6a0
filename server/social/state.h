#pragma once
// In-memory state of the social routes kept in the Server (server lock held).
#include "social/boards.h"

namespace vs {

struct SocialState {
  // The listener boards over the store: the store keeps them in step with
  // every commit and rollback.
  social::Boards boards;
};

}  // namespace vs
