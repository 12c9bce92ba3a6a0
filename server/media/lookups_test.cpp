/*
 * Checks the lookups, their parsing, the answer cache and the gate without network or waiting. The
 * free functions are called directly, while the FakeServices tests drive Lookups through a fetch
 * that records each URL in asked and serves bodies from answers. Such a test sets answers, runs a
 * lookup, then checks both the result and the requests made. The cache test moves a local time
 * variable instead of sleeping.
 */
#include "media/lookups.h"

#include <gtest/gtest.h>

#include "media/answer_cache.h"

namespace vs::tracks {
namespace {

LyricsEntry hit(std::string artist, std::string title, double duration, std::string synced, std::string plain) {
  return {std::move(artist), std::move(title), std::move(plain), std::move(synced), duration};
}

TEST(ExactLyrics, FirstSyncedQualifyingHitWins) {
  std::vector<LyricsEntry> entries = {
      hit("Other", "Song", 200, "[00:01]x", "x"),    // wrong artist
      hit("Band", "Song", 200, "", "plain one"),     // first qualifying, not synced
      hit("Band", "Song", 197.5, "[00:01]far", ""),  // 2.5 s off
      hit("band", " SONG ", 202, "[00:01]third", "third"), hit("Band", "Song", 200, "[00:01]later", ""),
  };
  // Case and outer blanks do not matter, and 202 is exactly 2 s from 200, which still qualifies.
  // The synced hit replaces the plain one chosen before it, and the later synced hit comes too
  // late.
  auto got = exact_lyrics(entries, "  BAND ", "song", 200);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->SyncedLyrics, "[00:01]third");

  // Erasing index 3 moves the last hit into that place, so the same call twice removes both synced
  // candidates and leaves the plain one.
  entries.erase(entries.begin() + 3);
  entries.erase(entries.begin() + 3);
  got = exact_lyrics(entries, "Band", "Song", 200);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->PlainLyrics, "plain one");

  EXPECT_FALSE(exact_lyrics(entries, "", "Song", 200));
  // The two "Band" hits left are 100 s and 102.5 s away, far outside the slack.
  EXPECT_FALSE(exact_lyrics(entries, "Band", "Song", 300));
}

TEST(Motion, WalksDepthFirstForAnHttpsPlaylistOnTheDomain) {
  const std::string domain = "media.example";
  struct Case {
    std::string json, want;
  } cases[] = {
      {R"({"a":{"motionDetailSquare":{"video":"https://v.media.example/x/master.m3u8"}}})",
       "https://v.media.example/x/master.m3u8"},
      {R"([{"x":1},[{"motionSquareVideo1x1":{"video":"https://media.example:8443/p.m3u8?k=1"}}]])",
       "https://media.example:8443/p.m3u8?k=1"},
      {R"({"motionDetailSquare":{"video":"https://v.media.example/x.mp4"}})", ""},
      {R"({"motionDetailSquare":{"video":"http://v.media.example/x.m3u8"}})", ""},
      {R"({"motionDetailSquare":{"video":"https://evilmedia.example/x.m3u8"}})", ""},
      {R"({"motionDetailSquare":{"video":"https://media.example.evil/x.m3u8"}})", ""},
      {R"({"otherKey":{"video":"https://v.media.example/x.m3u8"}})", ""},
      {R"({"motionDetailSquare":{"video":"https://v.media.example/a.mp4"},
           "z":{"deeper":[{"motionSquareVideo1x1":{"video":"https://v.media.example/b.m3u8"}}]}})",
       "https://v.media.example/b.m3u8"},
      {"not json", ""},
  };
  // The domain itself, with a port or query, and a subdomain are accepted. "evilmedia.example" has
  // no dot before the domain and "media.example.evil" merely starts with it, so both give nothing.
  // The case with a.mp4 shows that an unsuitable video does not end the walk: b.m3u8 is found
  // deeper.
  for (const Case& c : cases) EXPECT_EQ(motion(c.json, domain), c.want) << c.json;

  // Nesting this deep could exhaust the stack of a recursive walk, so the expected result is the
  // same empty string as for text that is not JSON.
  std::string deep(200000, '[');
  deep += std::string(200000, ']');
  EXPECT_EQ(motion(deep, domain), "");
}

TEST(AlbumPageData, FindsTheServerDataScript) {
  // The id may stand in single quotes after another attribute, and the text keeps its newlines up
  // to the first closing tag.
  EXPECT_EQ(album_page_data("<html><script type=\"x\" id='serialized-server-data'>\n[1]\n</script><script></script>"),
            "\n[1]\n");
  EXPECT_FALSE(album_page_data("<script>[1]</script>"));
}

struct FakeServices : ::testing::Test {
  Services services{"https://lyrics.test/api/search",
                    "https://songs.test/search",
                    "https://albums.test",
                    "media.test",
                    "https://commons.test/w/api.php",
                    "upload.test"};
  std::vector<std::string> asked;
  std::map<std::string, std::string> answers;  // URL prefix → body

  // The lambda holds this and Lookups holds a reference to services, so the result must not
  // outlive the fixture. In return, a test may change answers after creating it and the next
  // request sees the change.
  Lookups lookups() {
    return Lookups(services, [this](const std::string& url, std::size_t cap) -> vl::Result<std::string> {
      asked.push_back(url);
      // Prefixes are tried in sorted order and the first match answers; a URL that matches none
      // gets a failure.
      for (const auto& [prefix, body] : answers)
        if (url.starts_with(prefix)) return body.substr(0, cap);
      return vl::fail("upstream 404");
    });
  }
};

TEST_F(FakeServices, LyricsAskOnlyWithADuration) {
  answers["https://lyrics.test/api/search?"] =
      R"([{"artistName":"Band","trackName":"Song","plainLyrics":"la","syncedLyrics":null,"duration":181.0,"id":7}])";
  auto l = lookups();
  // A zero duration ends the lookup before any request, which the empty asked confirms.
  EXPECT_FALSE(l.lyrics("Band", "Song", 0));
  EXPECT_TRUE(asked.empty());
  // The hit lasts 181 s, 1 s from the 180 asked for. Its null syncedLyrics reads as an empty
  // string, and the unknown id is ignored.
  auto got = l.lyrics("Band", "Song", 180);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->source, "LRCLIB");
  EXPECT_EQ(got->text, "la");
  EXPECT_EQ(got->synced, "");
  EXPECT_EQ(asked.back(), "https://lyrics.test/api/search?artist_name=Band&track_name=Song");

  answers["https://lyrics.test/api/search?"] = R"([{"artistName":1}])";  // wrong type fails the decoding
  EXPECT_FALSE(l.lyrics("Band", "Song", 180));
}

TEST_F(FakeServices, ArtworkWithAndWithoutMotion) {
  // The text stops inside the open collectionViewUrl string, so whoever uses it must append the
  // link, the closing quote and the brackets.
  const std::string result = R"({"artistName":"Band","trackName":"Song","collectionName":"Album",
      "artworkUrl100":"https://img.test/a/100x100bb.jpg","trackTimeMillis":181000,"collectionViewUrl":")";
  answers["https://songs.test/search?"] =
      R"({"resultCount":1,"results":[)" + result + R"(https://albums.test/album/1?i=2"}]})";
  answers["https://albums.test/album/1"] =
      R"(<script id="serialized-server-data">{"d":[{"motionDetailSquare":{"video":"https://m.media.test/v.m3u8"}}]}</script>)";
  auto l = lookups();

  // trackTimeMillis 181000 is 181 s, within 2 s of 180, and the empty album puts no condition on
  // the hit.
  auto got = l.artwork("band", "song", "", 180);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->image, "https://img.test/a/600x600bb.jpg");
  EXPECT_EQ(got->motion, "https://m.media.test/v.m3u8");
  EXPECT_EQ(asked[0], "https://songs.test/search?entity=song&limit=20&term=band+song");
  EXPECT_EQ(asked[1], "https://albums.test/album/1");  // the query part is removed

  // An album that is given must match, in any letter case. A duration of 185 is 4 s off and fails,
  // while 0 turns the duration check off.
  EXPECT_FALSE(l.artwork("band", "song", "Other Album", 180));
  EXPECT_FALSE(l.artwork("band", "song", "", 185));
  EXPECT_TRUE(l.artwork("band", "song", "ALBUM", 0));

  // A page without the script: no motion at all; a page with it but no video: empty motion.
  answers["https://albums.test/album/1"] = "<html></html>";
  EXPECT_EQ(l.artwork("band", "song", "", 0)->motion, std::nullopt);
  answers["https://albums.test/album/1"] = R"(<script id="serialized-server-data">{}</script>)";
  EXPECT_EQ(l.artwork("band", "song", "", 0)->motion, "");

  // Another host, http, or a port: the page is never fetched.
  for (std::string link : {"https://evil.test/album/1", "http://albums.test/album/1", "https://albums.test:444/album/1",
                           "https://albums.test.evil/album/1"}) {
    answers["https://songs.test/search?"] = R"({"results":[)" + result + link + R"("}]})";
    // Cleared for each link, so a size of 1 below means that the search was the only request.
    asked.clear();
    auto a = l.artwork("band", "song", "", 0);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->motion, std::nullopt) << link;
    EXPECT_EQ(asked.size(), 1u) << link;
  }
}

TEST_F(FakeServices, CommonsFiltersAndNames) {
  // Two of the five pages qualify: application/ogg counts as audio beside audio/ogg. Page 13 is a
  // video, the host of 14 merely begins with the upload host, and 15 has no imageinfo.
  answers["https://commons.test/w/api.php?"] = R"({"batchcomplete":"","query":{"pages":{
      "11":{"title":"File:Band - Song.ogg","imageinfo":[{"url":"https://upload.test/a/Band.ogg","mime":"application/ogg"}]},
      "12":{"title":"File:Plain name.v2.ogg","imageinfo":[{"url":"https://upload.test/b.ogg","mime":"audio/ogg"}]},
      "13":{"title":"File:Video.webm","imageinfo":[{"url":"https://upload.test/c.webm","mime":"video/webm"}]},
      "14":{"title":"File:Elsewhere.mp3","imageinfo":[{"url":"https://upload.test.evil/d.mp3","mime":"audio/mpeg"}]},
      "15":{"title":"File:No info.mp3"}}}})";
  auto l = lookups();
  auto got = l.commons("", "bach");
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].ID, "wc:11");
  EXPECT_EQ((*got)[0].Artist, "Band");
  EXPECT_EQ((*got)[0].Title, "Song");
  EXPECT_EQ((*got)[0].Album, "Wikimedia Commons");
  EXPECT_EQ((*got)[0].stream, "https://upload.test/a/Band.ogg");
  // Without " - " in the name there is no artist to split off, so the source's name stands in.
  // Only the last extension is cut, which leaves "Plain name.v2".
  EXPECT_EQ((*got)[1].Artist, "Wikimedia Commons");
  EXPECT_EQ((*got)[1].Title, "Plain name.v2");
  // The parameters come in key order because get takes a sorted map. Form encoding turns the colon
  // into %3A, the bar into %7C and the blank into a plus.
  EXPECT_EQ(asked.back(),
            "https://commons.test/w/api.php?action=query&format=json&generator=search&gsrlimit=16&gsrnamespace=6"
            "&gsrsearch=filetype%3Aaudio+bach&iiprop=url%7Cmime&prop=imageinfo");

  // An id takes precedence: the page is asked for directly and the search words are not used.
  got = l.commons("12", "ignored");
  EXPECT_TRUE(asked.back().ends_with("&pageids=12&prop=imageinfo"));

  asked.clear();
  // The last value is 2^64, one more than an unsigned 64-bit number holds; the largest that fits
  // is accepted below. The refused ids send nothing, so one request is counted in all.
  for (auto bad : {"12x", "-1", "+1", "18446744073709551616"}) EXPECT_FALSE(l.commons(bad, "")) << bad;
  EXPECT_TRUE(l.commons("18446744073709551615", ""));
  EXPECT_EQ(asked.size(), 1u);

  // A good answer without "query" is an empty list, while the failed fetch further down gives
  // nullopt.
  answers["https://commons.test/w/api.php?"] = R"({"batchcomplete":""})";
  got = l.commons("", "nothing");
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->empty());
  answers.clear();
  EXPECT_FALSE(l.commons("", "down"));
}

TEST(AnswerCacheTest, FreshForTwentyMinutesAndBounded) {
  auto now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
  // The clock captures now by reference, so adding to now moves the cache's time.
  AnswerCache cache([&] { return now; });
  cache.put("/enrich?a", "{\"x\":1}");
  EXPECT_EQ(cache.cached("/enrich?a"), "{\"x\":1}");
  // At exactly 20 minutes the answer has already expired.
  now += std::chrono::minutes(20);
  EXPECT_FALSE(cache.cached("/enrich?a"));
  cache.put("/enrich?a", "again");
  EXPECT_EQ(cache.cached("/enrich?a"), "again");

  // 255 keys join the one already stored and fill the cache to its 256 entries.
  for (int i = 0; i < 255; ++i) cache.put("k" + std::to_string(i), "v");
  EXPECT_EQ(cache.size(), 256u);
  cache.put("k0", "replaced");  // an existing key evicts nothing
  EXPECT_EQ(cache.size(), 256u);
  // A new key in a full cache pushes out another entry and is itself kept.
  cache.put("new", "v");
  EXPECT_EQ(cache.size(), 256u);
  EXPECT_EQ(cache.cached("new"), "v");
}

TEST(GateTest, TwelveSlots) {
  Gate gate;
  for (int i = 0; i < Gate::kSlots; ++i) EXPECT_TRUE(gate.take());
  // The thirteenth take fails at once instead of waiting, and one give frees one slot.
  EXPECT_FALSE(gate.take());
  gate.give();
  EXPECT_TRUE(gate.take());
}

}  // namespace
}  // namespace vs::tracks
