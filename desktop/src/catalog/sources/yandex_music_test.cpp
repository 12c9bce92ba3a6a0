/*
 * Checks which items become tracks, how their records are written and which cover addresses are
 * accepted. The suite sets its environment variables before the first test runs, since the
 * expected links and covers depend on them.
 */
#include "catalog/sources/yandex_music.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using nlohmann::json;

class YandexMusic : public ::testing::Test {
 protected:
  // Settings are read once; these are the values every test here expects.
  static void SetUpTestSuite() {
    setenv("VL_SETTING_YANDEX_MUSIC_SITE", "https://site.test/yms", 1);
    // The doubled blank makes the host reader skip a gap between names; the cover cases reach the
    // second host only if it does.
    setenv("VL_SETTING_YANDEX_IMAGE_HOSTS", "img1.test  img2.test", 1);
  }
};

TEST_F(YandexMusic, TracksNeedIdTitleArtistAndAlbumId) {
  // The first item is complete. The next six each spoil one required part: a text id, a number as
  // title, no artist, a null artist name, no album, a text album id. The last two are accepted
  // with parts missing or unusable, so three tracks come out.
  const auto items = json::parse(R"([
    {"id":456,"title":"T","durationMs":215999,"artists":[{"name":"A"}],"albums":[{"id":123,"title":"L"}],
     "coverUri":"img1.test/g/%%"},
    {"id":"457","title":"x","artists":[{"name":"A"}],"albums":[{"id":1}]},
    {"id":1,"title":5,"artists":[{"name":"A"}],"albums":[{"id":1}]},
    {"id":1,"title":"x","artists":[],"albums":[{"id":1}]},
    {"id":1,"title":"x","artists":[{"name":null}],"albums":[{"id":1}]},
    {"id":1,"title":"x","artists":[{"name":"A"}],"albums":[]},
    {"id":1,"title":"x","artists":[{"name":"A"}],"albums":[{"id":"1"}]},
    {"id":7,"title":"x","artists":{"0":{"name":"O"}},"albums":[{"id":1}]},
    {"id":458,"title":"U","artists":[{"name":"A"},{"name":"B"}],"albums":[{"id":9},{"id":10,"title":"no"}],
     "coverUri":"https://img1.test/x/%%","durationMs":999}
  ])");
  EXPECT_EQ(vl::catalog::write_list(vl::catalog::collect_yandex_tracks(items)),
            R"([{"Album":"L","Artist":"A","ID":"ym:456","Title":"T","art":"https://img1.test/g/400x400",)"
            R"("duration":215,"link":"https://site.test/yms/album/123/track/456"},)"
            // A pointer step reads an object's member of that name as well.
            R"({"Album":null,"Artist":"O","ID":"ym:7","Title":"x","art":"","duration":0,)"
            R"("link":"https://site.test/yms/album/1/track/7"},)"
            R"({"Album":null,"Artist":"A","ID":"ym:458","Title":"U","art":"","duration":0,)"
            R"("link":"https://site.test/yms/album/9/track/458"}])");
}

TEST_F(YandexMusic, CoversOnlyFromTheImageHosts) {
  struct Case {
    json uri;
    const char* art;
  };
  // In the second case "%%%" turns into "400x400%": the first two signs are replaced and the odd
  // one stays. The refused cases vary the host's end, case, prefix and type; a number and null
  // give the empty text instead of an error.
  const Case cases[] = {
      {"img1.test/a/%%", "https://img1.test/a/400x400"},
      {"img2.test/%%/b/%%%", "https://img2.test/400x400/b/400x400%"},
      {"img1.test/plain.jpg", "https://img1.test/plain.jpg"},
      {"img1.test", ""},
      {"img1.test.evil/x", ""},
      {"IMG1.test/x", ""},
      {"x.img1.test/x", ""},
      {"https://img1.test/x", ""},
      {"//img1.test/x", ""},
      {"", ""},
      {5, ""},
      {nullptr, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(vl::catalog::yandex_cover(c.uri), c.art) << c.uri.dump();
}

}  // namespace
