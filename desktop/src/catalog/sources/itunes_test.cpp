/*
 * Checks which iTunes items are kept and how time and art are derived, by comparing the exact JSON
 * text of the list.
 */
#include "catalog/sources/itunes.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

TEST(ITunes, TracksNeedAnUnsignedTrackId) {
  // Item 123 has the size twice in its address, to show that both are replaced. Items 125 to 127
  // have valid ids and stay despite missing or odd members: 1999 ms gives 1, -5000 gives 0, and
  // the art value 5 gives "".
  const auto items = json::parse(R"([
    {"trackId":123,"trackName":"T","artistName":"A","collectionName":"L","trackTimeMillis":215999,
     "artworkUrl100":"http://i.test/100x100bb/100x100bb.jpg","trackViewUrl":"http://x.test/t"},
    {"trackId":"124"}, {"trackId":-1}, {"trackId":1.5}, {"trackName":"no id"},
    {"trackId":125,"trackTimeMillis":999},
    {"trackId":126,"trackTimeMillis":1999,"artworkUrl100":"http://i.test/a.jpg","trackName":["x"]},
    {"trackId":127,"trackTimeMillis":-5000,"artworkUrl100":5}
  ])");
  EXPECT_EQ(vl::catalog::write_list(vl::catalog::collect_itunes_tracks(items)),
            R"([{"Album":"L","Artist":"A","ID":"am:123","Title":"T","art":"http://i.test/400x400bb/400x400bb.jpg",)"
            R"("duration":215,"link":"http://x.test/t"},)"
            R"({"Album":null,"Artist":null,"ID":"am:125","Title":null,"art":"","duration":0,"link":null},)"
            R"({"Album":null,"Artist":null,"ID":"am:126","Title":["x"],"art":"http://i.test/a.jpg","duration":1,)"
            R"("link":null},)"
            R"({"Album":null,"Artist":null,"ID":"am:127","Title":null,"art":"","duration":0,"link":null}])");
}

}  // namespace
