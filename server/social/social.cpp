/*
 * Answers the social routes: a GET gives the caller's feed, and a POST applies one action, commits
 * it and answers with true for a listen or the fresh feed for the rest. Feeds are kept as finished
 * text and reused until the store changes.
 */
#include "social/social.h"

#include <chrono>
#include <shared_mutex>

#include "shared/access.h"
#include "social/feed.h"
#include "social/state.h"

namespace vs {
namespace {

std::int64_t unix_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

void answer_feed(Server& s, Response& res, const Account& caller, const std::string& month) {
  auto& feeds = s.social->feeds;
  // The month is part of the key because a new month changes the feed without any commit.
  std::pair<const Account*, std::string> key{&caller, month};
  auto feed = feeds.find(key);
  if (!feed) {
    feed = std::make_shared<const std::string>(social::feed_json(s.store, s.social->boards, s.social->parts, caller,
                                                                 sharedAccess(s.store, &caller).member, month) +
                                               '\n');
    feeds.put(key, feed);
  }
  ok_encoded(res, std::move(feed));
}

}  // namespace

void social_get(Call& c) { answer_feed(c.server, c.res, *c.account, social::month_key(unix_ms() / 1000)); }

void social_post(Call& c) {
  social::Action action;
  if (!c.read_and_enter(action)) return;
  // The clock is read once, so the action's time, its month and the answered feed agree even at a
  // month's end.
  auto now_ms = unix_ms();
  social::Moment now{now_ms, social::month_key(now_ms / 1000)};
  Store& store = c.server.store;
  social::Changed changed;
  auto done = social::act(
      store, *c.account, action, now, [&](const Account& a) { return sharedAccess(store, &a).owner; }, changed);
  if (!done) return refuse(c.res, done.error().status, done.error().text);
  Server::Touched touched{std::move(changed.users), false, changed.messages, changed.rooms, changed.themes};
  if (!c.server.commit_released(c.res, touched, c.lock)) return;
  if (*done == social::Done::listen) return ok(c.res, true);
  // The feed as it is now that the action is saved, for the caller found
  // anew, under a shared hold: readers go on while it is built.
  std::shared_lock reading(c.server.mu);
  // The commit let the lock go, so the earlier account pointer may no longer be valid.
  const Account* me = c.again();
  if (!me) return refuse(c.res, 401, kSignIn);
  answer_feed(c.server, c.res, *me, now.month);
}

}  // namespace vs
