/*
 * Passes explicit times to find and keep, so expiry and eviction are tested without waiting.
 */
#include "catalog/archive_items.h"

#include <gtest/gtest.h>

namespace {

using vl::catalog::ArchiveFile;
using vl::catalog::ArchiveItems;
using namespace std::chrono_literals;

const ArchiveFile kSideA{"Side A.mp3", "audio/mpeg"};
const ArchiveFile kSideB{"Side B.ogg", "audio/ogg"};

TEST(ArchiveItems, AnEntryLastsItsLifeFromTheFetch) {
  ArchiveItems items(180s, 8);
  const auto t0 = ArchiveItems::Clock::now();
  EXPECT_FALSE(items.find("item1", t0));
  items.keep("item1", kSideA, t0);
  auto young = items.find("item1", t0 + 179s);
  ASSERT_TRUE(young);
  EXPECT_EQ(young->name, "Side A.mp3");
  EXPECT_EQ(young->content_type, "audio/mpeg");
  EXPECT_FALSE(items.find("item1", t0 + 180s)) << "an entry as old as its life is fetched again";
  // At one second the entry would still be young, so a miss here shows that the lookup at 180
  // seconds erased it.
  EXPECT_FALSE(items.find("item1", t0 + 1s)) << "an expired entry is dropped, not revived";

  // A new fetch starts a new life and replaces the choice.
  items.keep("item1", kSideA, t0 + 200s);
  items.keep("item1", kSideB, t0 + 300s);
  // This is 270 seconds after the first fetch but 170 after the second, so a hit needs the renewed
  // time as well as the new file.
  EXPECT_EQ(items.find("item1", t0 + 470s)->name, "Side B.ogg");
  items.forget("item1");
  EXPECT_FALSE(items.find("item1", t0 + 300s));
  items.forget("never kept");
}

TEST(ArchiveItems, WhenFullTheOldestFetchMakesRoom) {
  ArchiveItems items(180s, 3);
  const auto t0 = ArchiveItems::Clock::now();
  // Insertion order and age differ on purpose: "a" comes second but has the oldest fetch.
  items.keep("b", kSideA, t0 + 1s);
  items.keep("a", kSideA, t0);
  items.keep("c", kSideA, t0 + 2s);
  items.keep("b", kSideB, t0 + 3s);  // already there: nothing leaves
  EXPECT_TRUE(items.find("a", t0 + 3s));
  items.keep("d", kSideA, t0 + 4s);
  EXPECT_FALSE(items.find("a", t0 + 4s)) << "the oldest fetch leaves";
  for (const char* id : {"b", "c", "d"}) EXPECT_TRUE(items.find(id, t0 + 4s)) << id;

  // A capacity of zero turns keeping off.
  ArchiveItems none(180s, 0);
  none.keep("a", kSideA, t0);
  EXPECT_FALSE(none.find("a", t0));
}

}  // namespace
