#include "identity/session.h"

#include <gtest/gtest.h>

#include "vl/hex.h"

namespace vs {
namespace {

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
  auto now = Clock::now();
  s.sessions["old"] = Session{"bob", now - std::chrono::seconds(1)};
  s.sessions["live"] = Session{"bob", now + std::chrono::hours(1)};

  Response res;
  issue(s, res, a, "");
  auto after = Clock::now();
  EXPECT_EQ(res.status, 200);
  EXPECT_FALSE(s.sessions.contains("old"));
  EXPECT_TRUE(s.sessions.contains("live"));
  ASSERT_EQ(s.sessions.size(), 2u);

  // The token is answered once; only its digest is kept.
  auto at = res.body.find("\"token\":\"") + 9;
  std::string tok = res.body.substr(at, 48);
  ASSERT_TRUE(vl::is_lower_hex(tok, 48)) << res.body;
  ASSERT_TRUE(s.sessions.contains(digest(tok)));
  const Session& made = s.sessions[digest(tok)];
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
  s.store.Messages = std::vector<Message>{{"alice", "hi", "r1", 1}, {"bob", "alice", "r1", 2}};
  s.store.Themes = std::vector<Theme>{{"t", "alice", "Nord", 0}};
  auto until = Clock::now() + std::chrono::hours(1);
  s.sessions = {{"s1", {"alice", until}}, {"s2", {"bob", until}}, {"s3", {"alice", until}}};

  auto moved = renameAccount(s, *s.account("alice"), "new.name");
  EXPECT_EQ(s.account("alice"), nullptr);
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
  EXPECT_EQ(s.sessions["s1"].User, "new.name");
  EXPECT_EQ(s.sessions["s2"].User, "bob");

  // A second rename keeps the storage key and media prefix fixed at the first.
  renameAccount(s, *renamed, "third");
  EXPECT_EQ(s.account("third")->StorageID, "alice");
  EXPECT_EQ(s.account("third")->MediaOwner, digest("alice").substr(0, 16));

  restoreSessions(s, moved, "alice");
  EXPECT_EQ(s.sessions["s1"].User, "alice");
  EXPECT_EQ(s.sessions["s3"].User, "alice");
}

TEST(Session, RevokeEndsOnlyThatAccountsSessions) {
  Server s;
  auto until = Clock::now() + std::chrono::hours(1);
  s.sessions = {{"a", {"alice", until}}, {"b", {"bob", until}}, {"c", {"alice", until}}};
  revoke(s, "alice");
  ASSERT_EQ(s.sessions.size(), 1u);
  EXPECT_TRUE(s.sessions.contains("b"));
}

}  // namespace
}  // namespace vs
