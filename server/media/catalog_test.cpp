/*
 * Checks how a folder of audio files turns into a catalogue: which files become entries, which
 * side files attach to them, how the list is ordered, when it is scanned again and what a search
 * over it finds. The folder tests share a fixture that gives each test an empty temporary folder
 * and a clock moved by hand, so the rescan interval passes without sleeping. The search tests
 * compare the index with a plain substring walk over the same texts, so they hold for whatever the
 * normalisation yields.
 */
#include "media/catalog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "json/json.h"
#include "media/text.h"
#include "vl/crypto.h"

namespace vs::tracks {
namespace {

namespace fs = std::filesystem;

class CatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random part of the name keeps tests that run at the same time out of each other's
    // folders.
    dir = fs::temp_directory_path() / ("vs-catalog-" + vl::random_token());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // The content is just the name, not audio data, so the artists and titles expected below can
  // come only from file names.
  void touch(const std::string& name) { std::ofstream(dir / name) << name; }

  // A catalogue reads this member through the captured `this`, so changing it moves the clock of a
  // catalogue that already exists.
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  Catalog catalog() {
    return Catalog(dir.string(), [this] { return now; });
  }

  fs::path dir;
};

// The ID expected for a file: the first 24 hex digits of the SHA-256 of its name, extension
// included. The name is hashed as spelled, so SONG.MP3 and Song.mp3 have different IDs.
std::string id_of(const std::string& name) { return "vl:" + vl::sha256_hex(name).substr(0, 24); }

TEST_F(CatalogTest, ScanBuildsEntriesFromAudioFilesAndSideFiles) {
  // Four of these twelve are audio files. Side files differ from them in case (Intro.ogg and
  // intro.JPG), so names must be matched without regard to case.
  for (auto name : {"Artist - Title - Live.mp3", "Intro.ogg", "intro.JPG", "Intro.lrc", "SONG.MP3", "Song.gif",
                    "notes.txt", "Clip.flac", "clip.animated.webp", "clip.PNG", "clip.webp", "readme"})
    touch(name);
  // A folder with an audio suffix, a file inside it and a link with an audio suffix must all stay
  // out of the list, or the count below would exceed 4.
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
  // Only the first " - " splits the name; a later one stays in the title.
  EXPECT_EQ(live->Title, "Title - Live");
  EXPECT_EQ(live->Album, "");
  EXPECT_FALSE(live->Cover);  // a link never serves, not even as a side file

  const Recording* intro = scan->find(id_of("Intro.ogg"));
  ASSERT_TRUE(intro);
  // A name without a separator gets a fixed artist, and the whole stem becomes the title.
  EXPECT_EQ(intro->Artist, "Vellomar");
  EXPECT_EQ(intro->Title, "Intro");
  EXPECT_TRUE(intro->Cover && intro->Lyrics && !intro->Motion);
  EXPECT_EQ(*intro->file("cover"), "intro.JPG");
  EXPECT_EQ(*intro->file("lyrics"), "Intro.lrc");

  const Recording* song = scan->find(id_of("SONG.MP3"));
  ASSERT_TRUE(song);
  EXPECT_EQ(song->Title, "SONG");
  EXPECT_EQ(*song->file("cover"), "Song.gif");  // one gif serves both kinds
  EXPECT_EQ(*song->file("motion"), "Song.gif");
  EXPECT_FALSE(scan->find(id_of("Song.mp3")));

  const Recording* clip = scan->find(id_of("Clip.flac"));
  ASSERT_TRUE(clip);
  EXPECT_EQ(*clip->file("cover"), "clip.webp");  // .webp is tried before .png
  EXPECT_EQ(*clip->file("motion"), "clip.animated.webp");
  EXPECT_FALSE(clip->Lyrics);
}

TEST_F(CatalogTest, RescansInTheBackgroundAfterTwentySeconds) {
  touch("a.mp3");
  Catalog c = catalog();
  EXPECT_FALSE(c.ready());
  auto first = c.library();
  EXPECT_TRUE(c.ready());
  EXPECT_EQ(first->list.size(), 1u);
  touch("b.mp3");
  now += std::chrono::seconds(19);
  // Compares pointers, so this holds only if the very same scan is handed out again, not merely an
  // equal one.
  EXPECT_EQ(c.library(), first);
  c.settle();
  EXPECT_EQ(c.library(), first);  // nothing was scanned before 20 s
  // 19 s and 1 s make exactly 20 s, so a list is already due at the limit, not only past it.
  now += std::chrono::seconds(1);
  EXPECT_EQ(c.library(), first);  // the request goes on with the list it has
  c.settle();
  auto second = c.library();
  EXPECT_EQ(second->list.size(), 2u);
  EXPECT_EQ(first->list.size(), 1u);  // a published result never changes
  c.settle();
  EXPECT_EQ(c.library(), second);  // the new list is fresh again
}

// A scanner reuses the memory of a scan that nothing holds any more; what it
// then gives is what a fresh scan gives.
TEST_F(CatalogTest, ReusedScansEqualFreshOnes) {
  Scanner scanner;
  touch("A - One.mp3");
  touch("a - one.JPG");
  auto first = scanner.scan(dir.string());
  // `first` is still held during this scan, so its memory must not be reused yet.
  for (auto name : {"B - Two.ogg", "b - two.lrc", "Three.flac", "three.gif", "C<&> - \"Q\".wav"}) touch(name);
  auto second = scanner.scan(dir.string());
  // Kept only to compare addresses; it owns nothing once `first` is reset.
  const Scan* reusable = first.get();
  first.reset();
  // Removing one entry and adding another would expose leftovers in the reused memory. The picture
  // a - one.JPG stays behind without its audio file and must not form an entry.
  fs::remove(dir / "A - One.mp3");
  touch("D - Four.opus");
  auto third = scanner.scan(dir.string());
  EXPECT_EQ(third.get(), reusable);

  auto fresh = scan_folder(dir.string());
  ASSERT_EQ(third->list.size(), fresh->list.size());
  ASSERT_EQ(third->list.size(), 4u);
  for (std::size_t i = 0; i < fresh->list.size(); ++i) {
    const Recording& r = third->list[i];
    EXPECT_EQ(third->json(i), fresh->json(i));
    EXPECT_EQ(third->json(i), json::write(r));  // the prepared JSON is the record's
    // The lookup must point into this scan's own list, not at a record left from the earlier use.
    EXPECT_EQ(third->find(r.ID), &r);
    for (auto kind : kKinds) {
      const std::string* got = r.file(kind);
      const std::string* want = fresh->list[i].file(kind);
      // Compares only whether each side has the file; the assertion must come before the pointers
      // are followed.
      ASSERT_EQ(!got, !want) << r.ID << " " << kind;
      if (got) {
        EXPECT_EQ(*got, *want);
      }
    }
  }
  EXPECT_FALSE(third->find(id_of("A - One.mp3")));
  EXPECT_EQ(third->search.find("two", 10), fresh->search.find("two", 10));
  EXPECT_EQ(third->search.find("one", 10), std::vector<std::uint32_t>{});
}

TEST_F(CatalogTest, MissingFolderIsEmpty) {
  Catalog c(dir.string() + "/nothing", [this] { return now; });
  EXPECT_TRUE(c.library()->list.empty());
}

TEST_F(CatalogTest, OrderIsFixedByArtistTitleAndId) {
  for (auto name : {"b - x.mp3", "A - y.mp3", "a - x.ogg", "a - x.mp3", "Solo.wav"}) touch(name);
  // The catalogue is a temporary that is gone after this line, so the scan must stay valid without
  // it.
  auto scan = catalog().library();
  std::vector<std::string> got;
  for (const auto& r : scan->list) got.push_back(r.Artist + "/" + r.Title);
  // Case is ignored: in plain byte order "A/y" would come first. The two "a/x" files differ only
  // in extension, so their IDs decide.
  std::vector<std::string> want = {"a/x", "a/x", "A/y", "b/x", "Vellomar/Solo"};
  EXPECT_EQ(got, want);
  EXPECT_LT(scan->list[0].ID, scan->list[1].ID);
}

TEST(Kinds, OnlyTheFour) {
  Recording r;
  std::string names[kKinds.size()] = {"a", "c", "m", "l"};
  // The record stores pointers, so `names` must outlive it. The slots run audio, cover, motion,
  // lyrics, which is why "motion" yields "m" below.
  for (std::size_t k = 0; k < kKinds.size(); ++k) r.files[k] = &names[k];
  for (auto k : {"audio", "cover", "motion", "lyrics"}) EXPECT_TRUE(r.file(k)) << k;
  EXPECT_EQ(*r.file("motion"), "m");
  for (auto k : {"", "Audio", "audio/", "paths", "../audio"}) EXPECT_FALSE(r.file(k)) << k;
  r.files[1] = nullptr;
  EXPECT_FALSE(r.file("cover"));
}

// The list search answers what a walk over normal(Artist + " " + Title) of
// every entry answers, in list order.
TEST_F(CatalogTest, SearchFindsWhatAWalkFinds) {
  // Covers an empty artist, an empty title, composed and combining accents, a no-break space, a
  // tab, Cyrillic capitals and an invalid byte. Literals are split after some hex escapes because
  // an escape takes in every hex digit after it, here the c of "cole".
  for (auto name : {"Band - Song.mp3", "band  -  Other Song.ogg", " - Untitled.wav", "Solo - .flac", "Intro.mp3",
                    "\xc3\x89"
                    "cole - Caf\xc3\xa9.mp3",
                    "Ecole - Cafe\xcc\x81 Noir.mp3",
                    "A\xc2\xa0"
                    "B - C\tD.opus",
                    "\xd0\x9f\xd0\xa0\xd0\x98 - \xd0\x92\xd0\x95\xd0\xa2.m4a", "x - \xff.aac", "Band - Song (Live).mp3",
                    "BAND - song.wav"})
    touch(name);
  // Forty similar names give more hits than the limits 1 and 5, so cutting off the result is
  // tested too.
  for (int i = 0; i < 40; ++i) touch("Many - Track " + std::to_string(i) + ".mp3");
  auto scan = catalog().library();
  ASSERT_EQ(scan->search.size(), scan->list.size());

  for (std::string q : {"band",
                        "  BAND  ",
                        "song",
                        "d s",
                        "nd - s",
                        "caf\xc3\xa9",
                        "\xc3\xa9"
                        "cole caf\xc3\xa9",
                        "a b",
                        "c d",
                        "\xd0\xbf\xd1\x80\xd0\xb8 \xd0\xb2",
                        "\xef\xbf\xbd",
                        "untitled",
                        "vellomar intro",
                        "solo",
                        "track 1",
                        "k 3",
                        "e",
                        "a",
                        "zz",
                        "s",
                        "o ",
                        "(live)",
                        "nothing here",
                        "-"}) {
    std::string nq = normal(q);
    for (std::size_t limit : {std::size_t{1}, std::size_t{5}, std::size_t{250}}) {
      std::vector<std::uint32_t> want;
      // Stopping at the limit makes the walk keep the first hits in list order, which the index
      // must match exactly.
      for (std::uint32_t i = 0; i < scan->list.size() && want.size() < limit; ++i) {
        const Recording& r = scan->list[i];
        if (normal(r.Artist + " " + r.Title).find(nq) != std::string::npos) want.push_back(i);
      }
      EXPECT_EQ(scan->search.find(nq, limit), want) << q << " limit " << limit;
    }
  }
}

// Random texts and queries of one to four bytes from a small alphabet, so that
// pairs and triples repeat and hashed triples share buckets.
TEST(SearchIndexTest, AgreesWithASubstringWalk) {
  // The fixed seed gives the same texts and queries on every run, so a failure can be repeated.
  std::mt19937 rng(11);
  // Six bytes, drawn singly, so the two bytes of the accented letter also occur apart: the index
  // must work on bytes, not characters.
  const std::string alphabet = "ab c\xc3\xa9";
  for (int round = 0; round < 20; ++round) {
    std::vector<std::string> texts(1 + rng() % 300);
    SearchIndex index;
    for (auto& t : texts) {
      // Lengths run from 0 to 11; an empty text still takes up a position in the list.
      for (std::size_t n = rng() % 12; n > 0; --n) t += alphabet[rng() % alphabet.size()];
      index.add(t);
    }
    index.finish();
    for (int k = 0; k < 50; ++k) {
      std::string q;
      for (std::size_t n = 1 + rng() % 4; n > 0; --n) q += alphabet[rng() % alphabet.size()];
      std::size_t limit = 1 + rng() % 40;
      std::vector<std::uint32_t> want;
      for (std::uint32_t i = 0; i < texts.size() && want.size() < limit; ++i)
        if (texts[i].find(q) != std::string::npos) want.push_back(i);
      ASSERT_EQ(index.find(q, limit), want) << "round " << round << " query " << q;
    }
  }
}

}  // namespace
}  // namespace vs::tracks
