/*
 * Checks the roles sharedAccess gives, using a store built in memory and an owner named through
 * the environment. Each test adds accounts with their friend lists, sets the variable and asks for
 * a role by name. The second test then edits the lists in place to show that a role is worked out
 * afresh at each call.
 */
#include "access.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "store/records.h"

namespace vs {
namespace {

class SharedAccessTest : public ::testing::Test {
 protected:
  // The variable belongs to the whole process, so a value left set would reach the next test.
  void TearDown() override { ::unsetenv("VELLOMAR_SHARED_OWNER"); }

  Account& add(const std::string& name, const std::string& identity, const std::string& storage,
               std::vector<std::string> friends) {
    if (!store.Users) store.Users.emplace();
    Account& a = (*store.Users)[name];
    a.Name = name;
    a.Identity = identity;
    a.StorageID = storage;
    a.Friends = std::move(friends);
    return a;
  }
  SharedAccess role(const std::string& name) { return sharedAccess(store, &store.Users->at(name)); }

  Store store;
};

TEST_F(SharedAccessTest, OwnerAndMembers) {
  const std::string id(64, 'a');
  // "ghost" has no account; the "account-1" row walks past it, since the owner is then not matched
  // by key.
  add("owner", id, "account-1", {"mutual", "oneway-owner", "ghost"});
  add("mutual", "", "account-2", {"owner"});
  add("oneway-friend", "", "account-3", {"owner"});  // the owner does not list them
  add("oneway-owner", "", "account-4", {});          // listed by the owner only
  add("stranger", "", "account-5", {"mutual"});
  add("storage-owner", "", "account-9", {});

  struct Case {
    const char* env;
    const char* name;
    bool owner, member;
  };
  const Case cases[] = {
      {"", "owner", false, false},
      {"", "mutual", false, false},
      {id.c_str(), "owner", true, true},
      {id.c_str(), "mutual", false, true},
      {id.c_str(), "oneway-friend", false, false},
      {id.c_str(), "oneway-owner", false, false},
      {id.c_str(), "stranger", false, false},
      // With an Identity the storage id is no longer the key.
      {"account-1", "owner", false, false},
      {"account-9", "storage-owner", true, true},
      {"account-9", "mutual", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.env) + " / " + c.name);
    ::setenv("VELLOMAR_SHARED_OWNER", c.env, 1);
    auto r = role(c.name);
    EXPECT_EQ(r.owner, c.owner);
    EXPECT_EQ(r.member, c.member);
  }
  ::setenv("VELLOMAR_SHARED_OWNER", id.c_str(), 1);
  EXPECT_FALSE(sharedAccess(store, nullptr).member);
  ::unsetenv("VELLOMAR_SHARED_OWNER");
  // With the variable unset getenv gives null, a different path from the empty string in the
  // table.
  EXPECT_FALSE(role("owner").member);
}

TEST_F(SharedAccessTest, AccessEndsWithTheFriendship) {
  add("owner", "", "account-o", {"m"});
  Account& m = add("m", "", "account-m", {"owner"});
  ::setenv("VELLOMAR_SHARED_OWNER", "account-o", 1);
  EXPECT_TRUE(role("m").member);
  (*store.Users)["owner"].Friends->clear();
  EXPECT_FALSE(role("m").member);
  (*store.Users)["owner"].Friends = std::vector<std::string>{"m"};
  // Dropping the list itself takes the early return for an account without Friends; clear() above
  // left an empty list.
  m.Friends.reset();
  EXPECT_FALSE(role("m").member);
}

}  // namespace
}  // namespace vs
