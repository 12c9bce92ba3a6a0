/*
 * Feeds hand-made items to Deezer's two collectors and compares the exact JSON written from the
 * results. The items mix good records with ones that sit just outside what the parsers accept.
 */
#include "catalog/sources/deezer.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

// Takes tracks and artists alike, since both record types are plain json values.
std::string list(const std::vector<json>& records) { return vl::catalog::write_list(records); }

TEST(Deezer, TracksNeedAWholeNumberIdAndCopyTheRest) {
  // The parser reads 42.0 and 1e3 as floating point, so they are refused although their values are
  // whole. 18446744073709551615 is the largest 64-bit unsigned value and passes; one more no
  // longer fits an integer and is refused.
  const auto items = json::parse(R"([
    {"id":42},
    {"id":"43"}, {"id":-1}, {"id":4.2}, {"id":42.0}, {"id":1e3}, {"id":18446744073709551616}, {"title":"no id"},
    "s", null, [1],
    {"id":0,"artist":"x"},
    {"id":18446744073709551615,"title":7,"artist":{"name":["a"]},"album":{"title":null}},
    {"id":3135556,"title":"H","duration":224,"artist":{"name":"DP"},"rank":1,
     "album":{"title":"D","cover_medium":"http://img.test/c.jpg"}}
  ])");
  EXPECT_EQ(list(vl::catalog::collect_deezer_tracks(items)),
            R"([{"Album":null,"Artist":null,"ID":"dz:42","Title":null,"art":null,"duration":null},)"
            R"({"Album":null,"Artist":null,"ID":"dz:0","Title":null,"art":null,"duration":null},)"
            R"({"Album":null,"Artist":["a"],"ID":"dz:18446744073709551615","Title":7,"art":null,"duration":null},)"
            R"({"Album":"D","Artist":"DP","ID":"dz:3135556","Title":"H","art":"http://img.test/c.jpg",)"
            R"("duration":224}])");
  EXPECT_EQ(list(vl::catalog::collect_deezer_tracks(json::array())), "[]");
}

TEST(Deezer, ArtistsNeedANameText) {
  // B falls back to "picture" because its medium one is null, while C keeps its empty text. D to F
  // show that fractions, 1e3 and texts count as 0 fans. An empty name is still a text, so the last
  // record but one is kept.
  const auto items = json::parse(R"([
    {"name":"A","picture_medium":"M","picture":"P","nb_fan":5},
    {"name":"B","picture_medium":null,"picture":"P2"},
    {"name":"C","picture_medium":"","picture":"P3","nb_fan":-3},
    {"name":"D","picture_medium":1,"picture":2,"nb_fan":2.5},
    {"name":"E","nb_fan":1e3},
    {"name":"F","nb_fan":"5"},
    {"name":7}, {"name":null}, {"picture":"P"},
    {"name":""},
    "s"
  ])");
  EXPECT_EQ(list(vl::catalog::collect_deezer_artists(items)),
            R"([{"art":"M","fans":5,"name":"A"},{"art":"P2","fans":0,"name":"B"},{"art":"","fans":0,"name":"C"},)"
            R"({"art":"","fans":0,"name":"D"},{"art":"","fans":0,"name":"E"},{"art":"","fans":0,"name":"F"},)"
            R"({"art":"","fans":0,"name":""}])");
}

}  // namespace
