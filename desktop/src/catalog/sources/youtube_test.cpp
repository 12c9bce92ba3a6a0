/*
 * Checks the lazy walk over video sections, the extraction of the embedded JSON from a page and
 * the charset handling that pages go through before it. The video helper builds one acceptable
 * element, and the walk's test spoils copies of it one part at a time.
 */
#include "catalog/sources/youtube.h"

#include <gtest/gtest.h>

#include "catalog/charset.h"

namespace {

using nlohmann::json;

json video(int n, bool with_length = true) {
  char id[16];
  std::snprintf(id, sizeof id, "vid%08d", n);
  // The blanks around the title are deliberate: the expected record keeps them, as this source
  // does not trim titles.
  json v = {{"videoId", id},
            {"title", {{"runs", {{{"text", " T" + std::to_string(n) + " "}}}}}},
            {"ownerText", {{"runs", {{{"text", "O"}}}}}},
            {"thumbnail", {{"thumbnails", {{{"url", "S"}}, {{"url", "L"}}}}}}};
  if (with_length) v["lengthText"] = {{"simpleText", "3:45"}};
  return {{"videoRenderer", v}};
}

TEST(YouTube, VideosInOrderUpToTheCount) {
  json first = json::array(), second = json::array();
  first.push_back(video(1));
  first.push_back(video(2, false));  // no length: passed over, not counted
  first.push_back({{"channelRenderer", {}}});
  auto bad_length = video(3);
  bad_length["videoRenderer"]["lengthText"]["simpleText"] = "LIVE";
  first.push_back(bad_length);
  auto no_thumbs = video(4);
  no_thumbs["videoRenderer"]["thumbnail"]["thumbnails"] = json::array();
  first.push_back(no_thumbs);
  for (int n = 5; n < 40; ++n) second.push_back(video(n));
  // The middle section has no contents, so the walk must step over it to reach the second list.
  json sections = {{{"itemSectionRenderer", {{"contents", first}}}},
                   {{"continuationItemRenderer", {}}},
                   {{"itemSectionRenderer", {{"contents", second}}}}};
  auto tracks = vl::catalog::collect_youtube_videos(sections, 25);
  ASSERT_EQ(tracks.size(), 25u);
  EXPECT_EQ(tracks[0].dump(),
            R"({"Album":"YouTube","Artist":"O","ID":"yt:vid00000001","Title":" T1 ","art":"L","duration":225})");
  EXPECT_EQ(tracks[1]["ID"], "yt:vid00000005");
  // Video 1 is the only one accepted from the first section, so 24 more come from the second:
  // numbers 5 to 28.
  EXPECT_EQ(tracks[24]["ID"], "yt:vid00000028");
  EXPECT_TRUE(vl::catalog::collect_youtube_videos(json::array(), 25).empty());

  // Lazy: nothing past the count is read.
  auto items = vl::catalog::youtube_video_items(sections, 2);
  // With a count of 2 the third call gives nothing, although the second section still holds
  // acceptable videos.
  EXPECT_TRUE(items.next());
  EXPECT_TRUE(items.next());
  EXPECT_FALSE(items.next());
}

TEST(YouTube, InitialDataIsOneValueAfterTheMarker) {
  // The "};" inside a string would end the document too early if the end were searched for as text
  // rather than found by reading the JSON.
  const std::string doc = R"({"contents":{"a":[1,{"b":"};"}]}})";
  struct Case {
    std::string page;
    bool ok;
  } cases[] = {
      {"<script>var ytInitialData = " + doc + ";window.x=1;</script>", true},
      {"var ytInitialData = \n " + doc + "}}}broken", true},
      {"var ytInitialData = " + doc + "; var ytInitialData = {", true},
      {"var ytInitialData = ", false},
      {"var ytInitialData =    \n", false},
      {"<html>no marker</html>", false},
      {"var ytInitialData={}", false},
      {"var ytInitialData = {\"a\":", false},
      {"var ytInitialData = " + std::string(200, '[') + std::string(200, ']'), false},
  };
  // The last case has balanced brackets and still must fail: 200 nested arrays are deeper than the
  // reader accepts. The marker needs its exact blanks, so "ytInitialData={}" counts as no marker.
  for (const auto& c : cases) {
    auto got = vl::catalog::youtube_initial_data(c.page);
    EXPECT_EQ(got.has_value(), c.ok) << c.page.substr(0, 60);
    if (c.ok && got) {
      EXPECT_EQ(got->dump(), doc);
    }
  }
  // The two errors stay distinct: one for a page without the marker, one for a marker with only
  // blanks after it.
  EXPECT_EQ(vl::catalog::youtube_initial_data("x").error().text, "no youtube results");
  EXPECT_EQ(vl::catalog::youtube_initial_data("var ytInitialData =  ").error().text, "no data");
}

TEST(Charset, PagesDecodeByTheirContentType) {
  EXPECT_EQ(vl::catalog::charset_of("text/html; charset=windows-1251"), "windows-1251");
  // The parameter name is matched in any case, and the value comes back in lower case without its
  // quotes.
  EXPECT_EQ(vl::catalog::charset_of("text/html;Charset=\"UTF-8\" ; x=y"), "utf-8");
  EXPECT_EQ(vl::catalog::charset_of("text/html"), "");
  EXPECT_EQ(vl::catalog::decode_text("\xD2\xF0\xE5\xEA", "windows-1251"), "Трек");
  EXPECT_EQ(vl::catalog::decode_text("\x98", "windows-1251"), "\xEF\xBF\xBD");  // unassigned in that set
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // \xFF escape.
  EXPECT_EQ(vl::catalog::decode_text("a\xFF"
                                     "b",
                                     "utf-8"),
            "a\xEF\xBF\xBD"
            "b");
  // An unknown charset name is no error: the bytes decode just as they do for utf-8.
  EXPECT_EQ(vl::catalog::decode_text("a\xFF"
                                     "b",
                                     "no-such-set"),
            "a\xEF\xBF\xBD"
            "b");
}

}  // namespace
