/*
 * Covers the code that sources share: the Spotify and SoundCloud readings of track items, and the
 * duration texts. Track lists are compared as written JSON, durations as optional seconds, where
 * nothing means that the text was refused.
 */
#include "catalog/sources/shared.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

TEST(SpotifyAndSoundCloud, TwoReadingsOfOneParser) {
  // The item with id 5 fails on the id, "n" on its floating point time and "s" for not being an
  // object. "d" has no album and "e" an empty image list, yet both stay with null art. Times are
  // cut down: 59999 gives 59 and 999 gives 0.
  const auto sp = json::parse(R"([
    {"id":"abc","name":"T","duration_ms":59999,"artists":[{"name":"A"},{"name":"B"}],
     "album":{"name":"L","images":[{"url":"u"}]}},
    {"id":5,"name":"x"}, {"id":"n","name":"N","duration_ms":1.5e3,"artists":[{"name":"A"}]},
    {"id":"d","name":"N","duration_ms":1000,"artists":[{"name":"A"}]},
    {"id":"e","name":"E","duration_ms":999,"artists":[{"name":"A"}],"album":{"name":7,"images":[]}}, "s"
  ])");
  EXPECT_EQ(vl::catalog::write_list(vl::catalog::collect_sc_or_spotify_tracks(sp, "sp")),
            R"([{"Album":"L","Artist":"A","ID":"sp:abc","Title":"T","art":"u","duration":59},)"
            R"({"Album":null,"Artist":"A","ID":"sp:d","Title":"N","art":null,"duration":1},)"
            R"({"Album":7,"Artist":"A","ID":"sp:e","Title":"E","art":null,"duration":0}])");

  // Id "8" is a text, 9 has no link and 10 has a negative duration, so these are refused. 7 stays
  // with null artwork and 11 with a duration of 0.
  const auto sc = json::parse(R"([
    {"id":7,"title":"T","duration":1999,"user":{"username":"U"},"artwork_url":null,"permalink_url":"http://s.test/t"},
    {"id":"8"}, {"id":9,"title":"T","duration":1,"user":{"username":"U"}},
    {"id":10,"title":"T","duration":-1,"user":{"username":"U"},"permalink_url":"p"},
    {"id":11,"title":"T","duration":0,"user":{"username":"U"},"permalink_url":"p","artwork_url":"a"}
  ])");
  EXPECT_EQ(vl::catalog::write_list(vl::catalog::collect_sc_or_spotify_tracks(sc, "sc")),
            R"([{"Album":"SoundCloud","Artist":"U","ID":"sc:7","Title":"T","art":null,"duration":1,)"
            R"("link":"http://s.test/t"},)"
            R"({"Album":"SoundCloud","Artist":"U","ID":"sc:11","Title":"T","art":"a","duration":0,"link":"p"}])");
  // Only "sp" exactly reads the Spotify way.
  EXPECT_FALSE(vl::catalog::parse_sc_or_spotify_track("SP", sp[0]));
  // This item has a numeric id, which the Spotify way would refuse, so a result proves that the
  // SoundCloud way was taken.
  EXPECT_TRUE(vl::catalog::parse_sc_or_spotify_track("SP", sc[0]));
}

TEST(YouTube, DurationTexts) {
  // The limits are exact: 5124095576030431 * 3600 is 18446744073709551600, so 15 more seconds
  // reach the 64-bit maximum. The white space case uses a no-break space and an ideographic space;
  // its literal is split because the "4" would otherwise be read as part of the hex escape. Space
  // is trimmed at the ends only, so "3 : 45" is refused.
  struct Case {
    std::string text;
    std::optional<std::uint64_t> seconds;
  } cases[] = {
      {"3:45", 225},
      {"1:02:03", 3723},
      {" 4:05 ", 245},
      {"\xC2\xA0"
       "4:05\xE3\x80\x80",
       245},
      {"+3:45", 225},
      {"1:75", 135},
      {"0:00", 0},
      {"18446744073709551615:0", std::nullopt},           // minutes × 60 overflow
      {"0:18446744073709551615", 18446744073709551615u},  // the largest piece still fits
      {"0:18446744073709551616", std::nullopt},
      {"5124095576030432:0:0", std::nullopt},  // hours × 3600 overflow
      {"5124095576030431:0:15", 18446744073709551615u},
      {"1:18446744073709551615", std::nullopt},  // the sum overflows
      {"45", std::nullopt},
      {"1:2:3:4", std::nullopt},
      {"3 : 45", std::nullopt},
      {"-3:45", std::nullopt},
      {"3:", std::nullopt},
      {":45", std::nullopt},
      {"1.5:00", std::nullopt},
      {"++3:45", std::nullopt},
      {"+:45", std::nullopt},
      {"", std::nullopt},
      {"\xD9\xA3:45", std::nullopt},  // digits other than ASCII
  };
  // The text is printed on a failure, to tell which case of the table broke.
  for (const auto& c : cases) EXPECT_EQ(vl::catalog::parse_duration(c.text), c.seconds) << c.text;
}

}  // namespace
