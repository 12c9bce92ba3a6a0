/*
 * Checks the two ways of reading a track item, chosen by the source code, against lists of
 * complete and incomplete items. The expected lists are exact JSON texts, with the refused items
 * absent.
 */
#include "spotify.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

TEST(SpotifyAndSoundCloud, TwoReadingsOfOneParser) {
  // The first track has two artists, and only "A" is expected. An album name of 7 is copied as a
  // number, since the album is not checked, while an id of 5 refuses its item.
  const auto sp = json::parse(R"([
    {"id":"abc","name":"T","duration_ms":59999,"artists":[{"name":"A"},{"name":"B"}],
     "album":{"name":"L","images":[{"url":"u"}]}},
    {"id":5,"name":"x"}, {"id":"n","name":"N","duration_ms":1.5e3,"artists":[{"name":"A"}]},
    {"id":"d","name":"N","duration_ms":1000,"artists":[{"name":"A"}]},
    {"id":"e","name":"E","duration_ms":999,"artists":[{"name":"A"}],"album":{"name":7,"images":[]}}, "s"
  ])");
  EXPECT_EQ(vl::write_list(vl::collect_sc_or_spotify_tracks(sp, "sp")),
            R"([{"Album":"L","Artist":"A","ID":"sp:abc","Title":"T","art":"u","duration":59},)"
            R"({"Album":null,"Artist":"A","ID":"sp:d","Title":"N","art":null,"duration":1},)"
            R"({"Album":7,"Artist":"A","ID":"sp:e","Title":"E","art":null,"duration":0}])");

  // A null artwork is accepted, but a missing link or a duration of -1 drops the item. 1999 ms is
  // expected as 1 second.
  const auto sc = json::parse(R"([
    {"id":7,"title":"T","duration":1999,"user":{"username":"U"},"artwork_url":null,"permalink_url":"http://s.test/t"},
    {"id":"8"}, {"id":9,"title":"T","duration":1,"user":{"username":"U"}},
    {"id":10,"title":"T","duration":-1,"user":{"username":"U"},"permalink_url":"p"},
    {"id":11,"title":"T","duration":0,"user":{"username":"U"},"permalink_url":"p","artwork_url":"a"}
  ])");
  EXPECT_EQ(vl::write_list(vl::collect_sc_or_spotify_tracks(sc, "sc")),
            R"([{"Album":"SoundCloud","Artist":"U","ID":"sc:7","Title":"T","art":null,"duration":1,)"
            R"("link":"http://s.test/t"},)"
            R"({"Album":"SoundCloud","Artist":"U","ID":"sc:11","Title":"T","art":"a","duration":0,"link":"p"}])");
  // Only "sp" exactly reads the Spotify way.
  EXPECT_FALSE(vl::parse_sc_or_spotify_track("SP", sp[0]));
  // The choice is made by case-sensitive comparison, so "SP" reads this item the SoundCloud way
  // and finds its required parts.
  EXPECT_TRUE(vl::parse_sc_or_spotify_track("SP", sc[0]));
}

}  // namespace
