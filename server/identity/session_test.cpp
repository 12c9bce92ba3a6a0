/*
 * Runs the session functions against a Server held in memory, with no requests or files. The first
 * three tests fill the store and sessions by hand, make one call and look at what changed: the
 * grant and sweep of a new session, the reach of a rename and its undoing, and the ending of one
 * account's sessions. The last test runs reader threads beside renames, to show that session and
 * account change together under the server lock.
 */
#include "identity/session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "vl/hex.h"

namespace vs {
namespace {

// Sets the name alone, so StorageID and Identity stay empty unless a test fills them; the grant
// then has to fall back to the name for storageID.
Account account(const std::string& name) {
  Account a;
  a.Name = name;
  return a;
}

TEST(Session, IssueSweepsExpiredSessionsAndAnswersTheGrant) {
  Server s;
  s.store.Users.emplace();
  Account a = account("alice");
  a.Mail = "a@b.c";
  // This time and `after` enclose the call, so the new session's end can be checked from both
  // sides without knowing the exact moment issue read the clock.
  auto now = Clock::now();
  s.sessions.put("old", Session{"bob", now - std::chrono::seconds(1)});
  s.sessions.put("live", Session{"bob", now + std::chrono::hours(1)});

  Response res;
  issue(s, res, a, "");
  auto after = Clock::now();
  EXPECT_EQ(res.status, 200);
  EXPECT_FALSE(s.sessions.find("old"));
  EXPECT_TRUE(s.sessions.find("live"));
  ASSERT_EQ(s.sessions.size(), 2u);

  // The token is answered once; only its digest is kept.
  auto at = res.body.find("\"token\":\"") + 9;
  // The 9 added above is the length of "token":" with its quotes and colon, so the cut starts at
  // the first of the 48 hex digits.
  std::string tok = res.body.substr(at, 48);
  ASSERT_TRUE(vl::is_lower_hex(tok, 48)) << res.body;
  ASSERT_TRUE(s.sessions.find(digest(tok)));
  const Session made = *s.sessions.find(digest(tok));
  EXPECT_EQ(made.User, "alice");
  EXPECT_LE(made.Until - after, kSessionLife + std::chrono::seconds(5));
  EXPECT_GE(made.Until - now, kSessionLife - std::chrono::seconds(5));
  // An account from before storage keys names its storage by its name.
  EXPECT_NE(res.body.find(R"("shared":false,"name":"alice","provider":"","storageID":"alice","mail":"a@b.c",)"),
            std::string::npos)
      << res.body;
  EXPECT_TRUE(res.body.ends_with(R"("external":false})"
                                 "\n"))
      << res.body;

  Account browser = account("listener_abcdef");
  // With an Identity and a StorageID of its own, the account must answer external true and that
  // storage key, not its name.
  browser.Identity = std::string(64, 'a');
  browser.Provider = "discord";
  browser.StorageID = "account-1";
  Response res2;
  issue(s, res2, browser, "");
  EXPECT_NE(res2.body.find(R"("provider":"discord","storageID":"account-1",)"), std::string::npos);
  EXPECT_TRUE(res2.body.ends_with("\"external\":true}\n"));
}

TEST(Session, RenameReachesEveryRecordAndRestoreUndoesTheSessions) {
  Server s;
  s.store.Users.emplace();
  (*s.store.Users)["alice"] = account("alice");
  Account bob = account("bob");
  bob.Friends = std::vector<std::string>{"alice", "carol"};
  bob.Requests = std::vector<std::string>{"alice"};
  (*s.store.Users)["bob"] = bob;
  s.store.Rooms = std::vector<Room>{{"r1", "alice", std::vector<std::string>{"bob", "alice"}}};
  // The second message has the old name as its text, to catch a rename that replaces more than the
  // sender.
  s.store.Messages = std::vector<Message>{{"alice", "hi", "r1", 1}, {"bob", "alice", "r1", 2}};
  s.store.Themes = std::vector<Theme>{{"t", "alice", "Nord", 0}};
  auto until = Clock::now() + std::chrono::hours(1);
  for (const auto& [key, user] : {std::pair{"s1", "alice"}, {"s2", "bob"}, {"s3", "alice"}})
    s.sessions.put(key, {user, until});

  auto moved = renameAccount(s, *s.account("alice"), "new.name");
  EXPECT_EQ(s.account("alice"), nullptr);
  // Looked up again by the new name, because Users is keyed by name and the old entry is gone.
  Account* renamed = s.account("new.name");
  ASSERT_NE(renamed, nullptr);
  EXPECT_EQ(renamed->Name, "new.name");
  EXPECT_EQ(renamed->StorageID, "alice");
  EXPECT_EQ(renamed->MediaOwner, digest("alice").substr(0, 16));
  EXPECT_EQ(*s.account("bob")->Friends, (std::vector<std::string>{"new.name", "carol"}));
  EXPECT_EQ(*s.account("bob")->Requests, (std::vector<std::string>{"new.name"}));
  EXPECT_EQ((*s.store.Rooms)[0].Owner, "new.name");
  EXPECT_EQ(*(*s.store.Rooms)[0].Members, (std::vector<std::string>{"bob", "new.name"}));
  EXPECT_EQ((*s.store.Messages)[0].Name, "new.name");
  EXPECT_EQ((*s.store.Messages)[1].Text, "alice");  // message texts are not names
  EXPECT_EQ((*s.store.Themes)[0].Author, "new.name");
  EXPECT_EQ(moved.size(), 2u);
  EXPECT_EQ(s.sessions.find("s1")->User, "new.name");
  EXPECT_EQ(s.sessions.find("s2")->User, "bob");

  // A second rename keeps the storage key and media prefix fixed at the first.
  renameAccount(s, *renamed, "third");
  EXPECT_EQ(s.account("third")->StorageID, "alice");
  EXPECT_EQ(s.account("third")->MediaOwner, digest("alice").substr(0, 16));

  // The digests from the first rename still fit after the second: a rename changes a session's
  // User, not its key. Both sessions go from "third" straight back to "alice".
  restoreSessions(s, moved, "alice");
  EXPECT_EQ(s.sessions.find("s1")->User, "alice");
  EXPECT_EQ(s.sessions.find("s3")->User, "alice");
}

TEST(Session, RevokeEndsOnlyThatAccountsSessions) {
  Server s;
  auto until = Clock::now() + std::chrono::hours(1);
  for (const auto& [key, user] : {std::pair{"a", "alice"}, {"b", "bob"}, {"c", "alice"}})
    s.sessions.put(key, {user, until});
  revoke(s, "alice");
  ASSERT_EQ(s.sessions.size(), 1u);
  EXPECT_TRUE(s.sessions.find("b"));
}

// Sessions are checked with the server lock shared while the account is
// renamed under it held exclusive and another session of it ends: a check
// never finds a session whose account is missing, and none that begins after
// the end finds the ended one.
TEST(Session, ChecksBesideRenamesAndASignOut) {
  Server s;
  s.store.Users.emplace();
  (*s.store.Users)["alice"] = account("alice");
  const std::string kept = token(), ended = token();
  const auto until = Clock::now() + std::chrono::hours(1);
  s.sessions.put(digest(kept), {"alice", until});
  s.sessions.put(digest(ended), {"alice", until});
  std::atomic<bool> stop = false, signed_out = false;
  std::atomic<int> missing = 0, after_sign_out = 0, checks = 0;
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      while (!stop) {
        std::shared_lock read(s.mu);
        // Read before the session checks. Were it read after them, the sign-out could fall in
        // between and a proper answer would be counted as wrong.
        const bool out = signed_out;
        if (!s.signed_in(kept)) ++missing;
        if (out && s.signed_in(ended)) ++after_sign_out;
        ++checks;
      }
    });
  const char* names[] = {"alice", "bob"};
  for (int i = 0; i < 2000; ++i) {
    std::unique_lock write(s.mu);
    // Even rounds rename alice to bob and odd rounds bob to alice, so 2000 rounds end at "alice",
    // as the last check expects.
    renameAccount(s, *s.account(names[i % 2]), names[(i + 1) % 2]);
    write.unlock();
    if (i == 1000) {
      // Runs with the server lock released, so it truly overlaps the readers. The flag is set
      // after the end, so a reader that sees it may rely on the session being gone.
      s.sessions.end(digest(ended));
      signed_out = true;
    }
  }
  while (checks < 1000) std::this_thread::yield();
  // The wait above makes sure that the readers did at least 1000 checks, even if the renames
  // finished before the threads got going.
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(after_sign_out, 0);
  EXPECT_EQ(s.sessions.find(digest(kept))->User, "alice");
}

}  // namespace
}  // namespace vs
