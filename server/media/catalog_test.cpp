#include "media/catalog.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "vl/crypto.h"

namespace vs::tracks {
namespace {

namespace fs = std::filesystem;

class CatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vs-catalog-" + vl::random_token());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  void touch(const std::string& name) { std::ofstream(dir / name) << name; }

  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  Catalog catalog() {
    return Catalog(dir.string(), [this] { return now; });
  }

  fs::path dir;
};

std::string id_of(const std::string& name) { return "vl:" + vl::sha256_hex(name).substr(0, 24); }

TEST_F(CatalogTest, ScanBuildsEntriesFromAudioFilesAndSideFiles) {
  for (auto name : {"Artist - Title - Live.mp3", "Intro.ogg", "intro.JPG", "Intro.lrc", "SONG.MP3", "Song.gif",
                    "notes.txt", "Clip.flac", "clip.animated.webp", "clip.PNG", "clip.webp", "readme"})
    touch(name);
  fs::create_directory(dir / "sub.mp3");
  touch("sub.mp3/Inner.mp3");
  fs::create_symlink("/etc/hostname", dir / "Linked.mp3");
  fs::create_symlink(dir / "intro.JPG", dir / "Artist - Title - Live.jpg");

  Catalog c = catalog();
  auto scan = c.library();
  ASSERT_EQ(scan->list.size(), 4u);

  const Recording* live = scan->find(id_of("Artist - Title - Live.mp3"));
  ASSERT_TRUE(live);
  EXPECT_EQ(live->Artist, "Artist");
  EXPECT_EQ(live->Title, "Title - Live");
  EXPECT_EQ(live->Album, "");
  EXPECT_FALSE(live->Cover);  // a link never serves, not even as a side file

  const Recording* intro = scan->find(id_of("Intro.ogg"));
  ASSERT_TRUE(intro);
  EXPECT_EQ(intro->Artist, "Vellomar");
  EXPECT_EQ(intro->Title, "Intro");
  EXPECT_TRUE(intro->Cover && intro->Lyrics && !intro->Motion);
  EXPECT_EQ(intro->paths.at("cover"), "intro.JPG");
  EXPECT_EQ(intro->paths.at("lyrics"), "Intro.lrc");

  const Recording* song = scan->find(id_of("SONG.MP3"));
  ASSERT_TRUE(song);
  EXPECT_EQ(song->Title, "SONG");
  EXPECT_EQ(song->paths.at("cover"), "Song.gif");  // one gif serves both kinds
  EXPECT_EQ(song->paths.at("motion"), "Song.gif");
  EXPECT_FALSE(scan->find(id_of("Song.mp3")));

  const Recording* clip = scan->find(id_of("Clip.flac"));
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->paths.at("cover"), "clip.webp");  // .webp is tried before .png
  EXPECT_EQ(clip->paths.at("motion"), "clip.animated.webp");
  EXPECT_FALSE(clip->Lyrics);
}

TEST_F(CatalogTest, RescansOnlyAfterTwentySeconds) {
  touch("a.mp3");
  Catalog c = catalog();
  auto first = c.library();
  EXPECT_EQ(first->list.size(), 1u);
  touch("b.mp3");
  now += std::chrono::seconds(19);
  EXPECT_EQ(c.library(), first);
  now += std::chrono::seconds(1);
  auto second = c.library();
  EXPECT_EQ(second->list.size(), 2u);
  EXPECT_EQ(first->list.size(), 1u);  // a published result never changes
}

TEST_F(CatalogTest, MissingFolderIsEmpty) {
  Catalog c(dir.string() + "/nothing", [this] { return now; });
  EXPECT_TRUE(c.library()->list.empty());
}

TEST_F(CatalogTest, OrderIsFixedByArtistTitleAndId) {
  for (auto name : {"b - x.mp3", "A - y.mp3", "a - x.ogg", "a - x.mp3", "Solo.wav"}) touch(name);
  auto scan = catalog().library();
  std::vector<std::string> got;
  for (const auto& r : scan->list) got.push_back(r.Artist + "/" + r.Title);
  std::vector<std::string> want = {"a/x", "a/x", "A/y", "b/x", "Vellomar/Solo"};
  EXPECT_EQ(got, want);
  EXPECT_LT(scan->list[0].ID, scan->list[1].ID);
}

TEST(Kinds, OnlyTheFour) {
  for (auto k : {"audio", "cover", "motion", "lyrics"}) EXPECT_TRUE(known_kind(k));
  for (auto k : {"", "Audio", "audio/", "paths", "../audio"}) EXPECT_FALSE(known_kind(k));
}

}  // namespace
}  // namespace vs::tracks
