#pragma once
// In-memory state of the social routes kept in the Server (server lock held).
#include "social/boards.h"
#include "social/feed.h"

namespace vs {

struct SocialState {
  // The listener boards and the feed's common parts over the store: the
  // store keeps them in step with every commit and rollback.
  social::Boards boards;
  social::FeedParts parts;
};

}  // namespace vs
