/*
 * Fills a store with one string in name fields and other fields alike, renames it through
 * walk_names and compares the encoded result with a copy edited by hand, so a missed name and a
 * wrongly changed field both fail.
 */
#include "store/names.h"

#include <gtest/gtest.h>

#include "json/json.h"

namespace vs {
namespace {

// "ann" stands in every field of the store, names and others alike: only the
// names may change.
TEST(Names, TheWalkReachesEveryNameAndNothingElse) {
  Store store;
  Account a;
  a.Name = "ann";
  a.Friends = {{"bob", "ann"}};
  a.Requests = {{"ann"}};
  a.Mail = a.Salt = a.StorageID = a.MediaOwner = a.Identity = "ann";
  a.Profile.Display = a.Profile.Bio = "ann";
  a.Library.Artists = {{"ann"}};
  a.Library.Tracks = {{Track{"ann", "ann", "ann", "ann"}}};
  a.Library.Lists = {{Playlist{"ann", {{"ann"}}}}};
  a.Library.Privacy = {{{"ann", 1}}};
  store.Users = {{{"ann", a}}};
  store.Shared = {{SharedTrack{"ann", "ann", "ann", "ann", "ann"}}};
  store.Messages = {{Message{"ann", "ann", "ann", 1}}};
  store.Rooms = {{Room{"ann", "ann", {{"bob", "ann"}}}}};
  store.Themes = {{Theme{"ann", "ann", "ann", 2}}};

  Store expected = store;
  // The key stays "ann" while the account's Name becomes "cat": a rename through the walk alone
  // does not move the entry.
  Account& e = expected.Users->at("ann");
  e.Name = "cat";
  e.Friends = {{"bob", "cat"}};
  e.Requests = {{"cat"}};
  (*expected.Messages)[0].Name = "cat";
  (*expected.Rooms)[0].Owner = "cat";
  (*expected.Rooms)[0].Members = {{"bob", "cat"}};
  (*expected.Themes)[0].Author = "cat";

  int seen = 0;
  walk_names(store, [&](std::string& name) {
    ++seen;
    if (name == "ann") name = "cat";
  });
  EXPECT_EQ(json::write(store), json::write(expected));
  // Counts calls, not renames, so both "bob" entries are in it: account 1 + 2 + 1, message 1, room
  // 1 + 2, theme 1.
  EXPECT_EQ(seen, 9);
}

}  // namespace
}  // namespace vs
