/*
 * Tests the library check by making one edit at a time to a small valid library and comparing the
 * verdict. Most limits are tried in pairs, at the largest value allowed and one beyond it. The
 * check gives no reason for a refusal, so each edit has to leave the rest of the library valid, or
 * a case could pass for the wrong reason.
 */
#include "library/valid.h"

#include <gtest/gtest.h>

#include <functional>

namespace vs {
namespace {

using L = Library;
using T = Track;
using P = Playlist;

// Gives a well-formed ID, different for each number, so that tests can make many tracks without
// repeats.
std::string dz(int i) { return "dz:" + std::to_string(i); }

// The known IDs are dz:1 and dz:2; cases that need an unknown one use dz:9.
L base() {
  L lib;
  lib.Tracks = std::vector<T>{{dz(1), "One", "", ""}, {dz(2), "Two", "A", "B"}};
  return lib;
}

TEST(LibraryValid, EmptyAndNullAreValid) {
  EXPECT_TRUE(valid(L{}));
  // The library above has null lists, this one has lists that are present but empty; both must
  // pass.
  L lib;
  lib.Artists = std::vector<std::string>{};
  lib.Tracks = std::vector<T>{};
  EXPECT_TRUE(valid(lib));
}

TEST(LibraryValid, Cases) {
  struct Case {
    const char* name;
    // Receives a fresh base library and changes it in place.
    std::function<void(L&)> edit;
    bool want;
  };
  const Case cases[] = {
      {"10000 tracks",
       [](L& l) {
         // Without clearing, the two base tracks would make 10002 and repeat dz:1 and dz:2.
         l.Tracks->clear();
         for (int i = 0; i < 10000; ++i) l.Tracks->push_back({dz(i), "t", "", ""});
       },
       true},
      {"10001 tracks",
       [](L& l) {
         l.Tracks->clear();
         // Counts from 0 to 10000 inclusive, which is 10001 tracks.
         for (int i = 0; i <= 10000; ++i) l.Tracks->push_back({dz(i), "t", "", ""});
       },
       false},
      {"500 artists", [](L& l) { l.Artists = std::vector<std::string>(500, ""); }, true},
      {"501 artists", [](L& l) { l.Artists = std::vector<std::string>(501, "a"); }, false},
      {"500 lists", [](L& l) { l.Lists = std::vector<P>(500); }, true},
      {"501 lists", [](L& l) { l.Lists = std::vector<P>(501); }, false},
      {"20 privacy keys",
       [](L& l) {
         // Privacy is null in the base library and must exist before keys are added.
         l.Privacy.emplace();
         for (int i = 0; i < 20; ++i) (*l.Privacy)["k" + std::to_string(i)] = 2;
       },
       true},
      {"21 privacy keys",
       [](L& l) {
         l.Privacy.emplace();
         for (int i = 0; i < 21; ++i) (*l.Privacy)["k" + std::to_string(i)] = 0;
       },
       false},
      {"bad ID",
       [](L& l) {
         // Three characters after "yt:" where the grammar wants 11.
         l.Tracks->push_back({"yt:abc", "t", "", ""});
       },
       false},
      {"empty title", [](L& l) { (*l.Tracks)[0].Title = ""; }, false},
      {"900 bytes of text",
       [](L& l) {
         (*l.Tracks)[0] = {dz(1), std::string(300, 't'), std::string(300, 'a'), std::string(300, 'b')};
       },
       true},
      {"901 bytes of text",
       [](L& l) {
         (*l.Tracks)[0] = {dz(1), std::string(301, 't'), std::string(300, 'a'), std::string(300, 'b')};
       },
       false},
      {"repeated ID",
       [](L& l) {
         // The title differs, so it is the ID alone that makes this a repeat.
         l.Tracks->push_back({dz(1), "again", "", ""});
       },
       false},
      {"artist 150 bytes", [](L& l) { l.Artists = std::vector<std::string>{std::string(150, 'a')}; }, true},
      {"artist 151 bytes", [](L& l) { l.Artists = std::vector<std::string>{std::string(151, 'a')}; }, false},
      {"list name 180 bytes",
       [](L& l) {
         // Also shows that a playlist may hold the same track twice.
         l.Lists = std::vector<P>{{std::string(180, 'n'), std::vector<std::string>{dz(1), dz(1)}}};
       },
       true},
      {"list name 181 bytes",
       [](L& l) {
         // The list of IDs is null, which is valid, so only the name can be at fault.
         l.Lists = std::vector<P>{{std::string(181, 'n'), std::nullopt}};
       },
       false},
      {"list names unknown ID",
       [](L& l) {
         // An empty list name is allowed, as in the case of 500 lists, so the refusal comes from
         // dz:9.
         l.Lists = std::vector<P>{{"", std::vector<std::string>{dz(9)}}};
       },
       false},
      {"like of a known ID, twice",
       [](L& l) {
         l.Likes = std::vector<std::string>{dz(2), dz(2)};
       },
       true},
      {"like of an unknown ID", [](L& l) { l.Likes = std::vector<std::string>{dz(9)}; }, false},
      {"album of an unknown ID", [](L& l) { l.Albums = std::vector<std::string>{dz(9)}; }, false},
      {"like without tracks",
       [](L& l) {
         // dz:1 is known in the base library; removing the tracks makes the same like point
         // nowhere.
         l.Tracks.reset();
         l.Likes = std::vector<std::string>{dz(1)};
       },
       false},
      {"privacy 0..2",
       [](L& l) {
         // Both ends of the allowed range, 0 and 2, in one library.
         l.Privacy = std::map<std::string, std::int64_t>{{"stats", 0}, {"requests", 2}};
       },
       true},
      {"privacy 3",
       [](L& l) {
         l.Privacy = std::map<std::string, std::int64_t>{{"stats", 3}};
       },
       false},
      {"privacy -1",
       [](L& l) {
         l.Privacy = std::map<std::string, std::int64_t>{{"stats", -1}};
       },
       false},
      {"privacy key 30 bytes",
       [](L& l) {
         // The key is at its limit and the value within range; one more byte in the next case tips
         // it over.
         l.Privacy = std::map<std::string, std::int64_t>{{std::string(30, 'k'), 1}};
       },
       true},
      {"privacy key 31 bytes",
       [](L& l) {
         l.Privacy = std::map<std::string, std::int64_t>{{std::string(31, 'k'), 1}};
       },
       false},
  };
  for (const auto& c : cases) {
    // Built anew for each case, so that no edit carries over into the next.
    L lib = base();
    c.edit(lib);
    EXPECT_EQ(valid(lib), c.want) << c.name;
  }
}

}  // namespace
}  // namespace vs
