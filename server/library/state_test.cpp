/*
 * Tests the store of encoded library answers at two levels: the byte budget of KeptAnswers alone,
 * then which answers LibraryState keeps when the store changes. The state tests call follow once
 * to take in the store, put answers, change the store and, except in the last test, call follow
 * again. They then ask current, which encodes each kept account afresh and compares.
 */
#include "library/state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "json/json.h"

namespace vs {
namespace {

std::shared_ptr<const std::string> text(std::size_t bytes, char c = 'x') {
  return std::make_shared<const std::string>(bytes, c);
}

TEST(KeptAnswers, BudgetDropsTheOldestFirst) {
  KeptAnswers<int> kept(10);
  kept.put(1, text(4));
  kept.put(2, text(4));
  kept.put(1, text(3, 'y'));  // replaced: now the newest
  EXPECT_EQ(kept.bytes(), 7u);
  // Held are 4 bytes for 2 and 3 for 1; another 4 makes 11, over the 10 allowed, and dropping 2
  // brings it back to 7.
  kept.put(3, text(4));  // over the budget: 2 goes, then nothing more
  EXPECT_EQ(kept.find(2), nullptr);
  ASSERT_NE(kept.find(1), nullptr);
  EXPECT_EQ(*kept.find(1), "yyy");
  EXPECT_NE(kept.find(3), nullptr);
  EXPECT_EQ(kept.bytes(), 7u);
  kept.put(4, text(11));  // larger than the whole budget: never kept, nothing dropped for it
  EXPECT_EQ(kept.find(4), nullptr);
  EXPECT_EQ(kept.bytes(), 7u);
  kept.drop(1);
  EXPECT_EQ(kept.find(1), nullptr);
  EXPECT_EQ(kept.bytes(), 4u);
}

struct Case {
  const char* what;
  std::vector<std::string> touched;  // names; "*": no hint
  const char* add;                   // an account added before the change, or nullptr
  std::vector<std::string> kept;     // answers still kept after it
};

TEST(LibraryState, AChangeDropsTheAnswersItMayHaveMadeStale) {
  const Case cases[] = {
      {"a named account", {"ann"}, nullptr, {"bob"}},
      {"nothing named", {}, nullptr, {"ann", "bob"}},
      {"no hint", {"*"}, nullptr, {}},
      {"a name no longer in the store", {"gone"}, nullptr, {}},
      {"an account added unnamed", {}, "cid", {}},
  };
  for (const Case& c : cases) {
    Store store;
    store.Users.emplace();
    for (const char* n : {"ann", "bob"}) (*store.Users)[n].Name = n;
    LibraryState state;
    // Records that the store has two accounts. Without this the remembered count would be 0, and
    // the next follow would clear everything whatever was named.
    state.follow(store, nullptr);
    for (const auto& [name, a] : *store.Users)
      state.answers.put(&a, std::make_shared<const std::string>(json::write(a.Library) + '\n'));
    EXPECT_TRUE(state.current(store)) << c.what;

    // The count goes from 2 to 3, which alone makes follow clear all answers, even though the hint
    // names nobody.
    if (c.add) (*store.Users)[c.add].Name = c.add;
    // The lookup comes first because indexing with "gone" or "*" would create that account and
    // turn the case into another one.
    for (const auto& name : c.touched)
      if (store.Users->count(name)) (*store.Users)[name].Library.Revision = 7;
    Touched touched{c.touched};
    state.follow(store, c.touched == std::vector<std::string>{"*"} ? nullptr : &touched);

    std::vector<std::string> left;
    state.answers.each([&](const Account* a, const std::string&) { left.push_back(a->Name); });
    // Answers are not kept in order of name, so sort before comparing.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.kept) << c.what;
    EXPECT_TRUE(state.current(store)) << c.what;
  }
}

TEST(LibraryState, AnAnswerThatNoLongerMatchesIsNotCurrent) {
  Store store;
  store.Users.emplace();
  Account& ann = (*store.Users)["ann"];
  LibraryState state;
  state.follow(store, nullptr);
  state.answers.put(&ann, std::make_shared<const std::string>(json::write(ann.Library) + '\n'));
  ann.Library.Revision = 2;  // changed without follow: what a missing hint would leave
  // The kept text still says revision 0 while a fresh encoding says 2.
  EXPECT_FALSE(state.current(store));
}

}  // namespace
}  // namespace vs
