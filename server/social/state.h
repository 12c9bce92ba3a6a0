#pragma once
// In-memory state of the social routes kept in the Server (server lock held).
#include <cstddef>
#include <string>
#include <utility>

#include "http/answers.h"
#include "social/boards.h"
#include "social/feed.h"
#include "store/server.h"

namespace vs {

// The listener boards and the feed's common parts over the store, kept in
// step with every commit, rollback and load.
struct SocialState : Kept {
  social::Boards boards;
  social::FeedParts parts;
  // Each caller's feed of a month as answered, until the next change of the
  // store: by account (its address holds until a change) and month.
  static constexpr std::size_t kFeedBytes = 16u << 20;
  KeptAnswers<std::pair<const Account*, std::string>> feeds{kFeedBytes};

  void follow(const Store& store, const Touched* touched) override;
  bool current(const Store& store) const override;
};

}  // namespace vs
