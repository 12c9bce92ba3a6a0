/*
 * Builds small answers shaped like the service's list items and checks what the walk makes of
 * them. The helpers nest: runs makes the texts, column wraps them, item adds id and thumbnails,
 * and walk parses with a fresh list and seen set. The tests cover the request body, the reading of
 * the second column, and the rules for ids, order and limit.
 */
#include "catalog/sources/youtube_music.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

json runs(std::initializer_list<const char*> texts) {
  json out = json::array();
  for (const char* t : texts) out.push_back({{"text", t}});
  return out;
}

json column(json r) { return {{"musicResponsiveListItemFlexColumnRenderer", {{"text", {{"runs", r}}}}}}; }

// The id goes either into playlistItemData or onto the title's first run, to exercise both places
// it is looked up.
json item(const std::string& id, const char* title, json second = nullptr, bool id_in_runs = false) {
  json first = runs({title});
  json v = json::object();
  if (id_in_runs) {
    first[0]["navigationEndpoint"] = {{"watchEndpoint", {{"videoId", id}}}};
  } else {
    v["playlistItemData"] = {{"videoId", id}};
  }
  v["flexColumns"] = json::array({column(first)});
  // A null second leaves an item with one column, which must fall back to the default artist, an
  // empty album and length 0.
  if (!second.is_null()) v["flexColumns"].push_back(column(second));
  // Two thumbnails, so that the expected "u2" shows the last one is chosen.
  v["thumbnail"] = {{"musicThumbnailRenderer", {{"thumbnail", {{"thumbnails", {{{"url", "u1"}}, {{"url", "u2"}}}}}}}}};
  return {{"musicResponsiveListItemRenderer", v}};
}

std::vector<vl::catalog::CatalogTrack> walk(const json& doc) {
  std::vector<vl::catalog::CatalogTrack> tracks;
  std::set<std::string> seen;
  vl::catalog::parse_ytmusic(doc, tracks, seen);
  return tracks;
}

TEST(YouTubeMusic, BodyIsWrittenByTheJsonWriter) {
  EXPECT_EQ(vl::catalog::youtube_music_body("a \"b\"/ё", "1.20250101.01.00"),
            R"({"context":{"client":{"clientName":"WEB_REMIX","clientVersion":"1.20250101.01.00","gl":"RU",)"
            R"("hl":"ru"}},"params":"EgWKAQIIAWoKEAkQBRAKEAMQBA==","query":"a \"b\"/ё"})");
}

TEST(YouTubeMusic, SecondColumnRuns) {
  struct Case {
    json second;
    const char* artist;
    const char* album;
    int duration;
  } cases[] = {
      {runs({"Song", " • ", "Artist A", " • ", "Album B", " • ", "3:45"}), "Artist A", "Album B", 225},
      {runs({"Video", " • ", "Artist A", " • ", "1.2M views", " • ", "4:10"}), "Artist A", "", 250},
      {runs({"Artist A", " & ", "Artist C", " • ", "Album B"}), "Artist A", "Album B", 0},
      {runs({"Трек", "·", "Видео", "10 млн просмотров", "5 прослушиваний", "3 plays"}), "YouTube Music", "", 0},
      {runs({"1:00", "A", "2:00"}), "A", "", 120},
      {nullptr, "YouTube Music", "", 0},
  };
  for (const auto& c : cases) {
    // The id has the required 11 bytes, and the title's outer blanks must be gone in the record.
    auto tracks = walk(item("AAAAAAAAAAA", " Song1 ", c.second));
    ASSERT_EQ(tracks.size(), 1u) << c.second;
    EXPECT_EQ(tracks[0]["Artist"], c.artist) << c.second;
    EXPECT_EQ(tracks[0]["Album"], c.album) << c.second;
    EXPECT_EQ(tracks[0]["duration"], c.duration) << c.second;
  }
  EXPECT_EQ(walk(item("AAAAAAAAAAA", " Song1 ", runs({"A", "B", "3:45"})))[0].dump(),
            R"({"Album":"B","Artist":"A","ID":"ytm:AAAAAAAAAAA","Title":"Song1","art":"u2","duration":225})");
}

TEST(YouTubeMusic, IdsAndTheWalk) {
  // Repeated, short and run-borne ids; an empty title still marks its id seen.
  json doc = {{"b", json::array({item("AAAAAAAAAAA", "first"), item("AAAAAAAAAAA", "again"), item("SHORT", "short"),
                                 item("BBBBBBBBBBB", "from runs", nullptr, true), item("CCCCCCCCCCC", "  "),
                                 item("CCCCCCCCCCC", "late")})},
              {"a", item("DDDDDDDDDDD", "members in key order")}};
  std::vector<std::string> ids;
  for (const auto& t : walk(doc)) ids.push_back(t["ID"]);
  // The member "a" comes first although it is written after "b". The repeat and the short id are
  // dropped, and "late" is lost because the blank-titled item before it had the same id.
  EXPECT_EQ(ids, (std::vector<std::string>{"ytm:DDDDDDDDDDD", "ytm:AAAAAAAAAAA", "ytm:BBBBBBBBBBB"}));

  // A playlist id of the wrong length is not replaced by the runs' id.
  auto odd = item("BBBBBBBBBBB", "t", nullptr, true);
  // This id has 12 bytes, one too many, while the run still carries a valid one.
  odd["musicResponsiveListItemRenderer"]["playlistItemData"] = {{"videoId", "TOO-LONG-ID-"}};
  EXPECT_TRUE(walk(odd).empty());

  json many = json::array();
  for (int i = 0; i < 40; ++i) {
    // "id" and nine digits make 11 bytes, and the twelfth holds the terminating null.
    char id[12];
    std::snprintf(id, sizeof id, "id%09d", i);
    many.push_back(item(id, "t"));
  }
  auto tracks = walk({{"contents", many}});
  ASSERT_EQ(tracks.size(), 25u);
  // Ids count from 0, so the 25th and last track ends in 24; the other 15 items are left out.
  EXPECT_EQ(tracks[24]["ID"], "ytm:id000000024");
  // Objects without a list item and plain values are walked through without giving a track.
  EXPECT_TRUE(walk(json::parse(R"({"contents":[{"x":1}],"y":"z"})")).empty());
}

}  // namespace
