#pragma once
// In-memory state of the social routes kept in the Server (server lock held).
#include "social/boards.h"
#include "social/feed.h"
#include "store/server.h"

namespace vs {

// The listener boards and the feed's common parts over the store, kept in
// step with every commit, rollback and load.
struct SocialState : Kept {
  social::Boards boards;
  social::FeedParts parts;

  void follow(const Store& store, const Touched* touched) override;
  bool current(const Store& store) const override;
};

}  // namespace vs
