#include "social/state.h"

namespace vs {

void SocialState::follow(const Store& store, const Touched* touched) {
  // A feed holds the boards, which any account's listens move.
  feeds.clear();
  if (touched) {
    boards.update(store, touched->users);
    parts.forget(touched->messages, touched->rooms, touched->themes);
  } else {
    boards.rebuild(store);
    parts.forget(true, true, true);
  }
}

bool SocialState::current(const Store& store) const {
  social::Boards full;
  full.rebuild(store);
  return full == boards && parts.current(store);
}

}  // namespace vs
