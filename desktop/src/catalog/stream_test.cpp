/*
 * Tables of inputs and expected results for the helpers that check an archive identifier, encode a
 * file name and choose the audio file. Each test walks its own table in one loop, so a new case is
 * one more row.
 */
#include "catalog/stream.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

TEST(ArchiveStream, IdentifierGrammar) {
  // At the 80-byte limit: accepted as it stands, refused with one more "a" as 81 bytes.
  const std::string longest(80, 'a');
  struct Case {
    std::string id;
    bool ok;
  } cases[] = {
      {"item1", true}, {"...", true},    {".a", true},   {"A-z_0.9", true},      {longest, true},
      {"", false},     {".", false},     {"..", false},  {longest + "a", false}, {"a b", false},
      {"a/b", false},  {"a%20b", false}, {"a+b", false}, {"\xc3\xbc", false},    {"a\nb", false},
  };
  for (const auto& c : cases) EXPECT_EQ(vl::catalog::valid_archive_identifier(c.id), c.ok) << c.id;
}

// An encoded "/" cannot start a new path segment: "../x?y#z" gives "..%2Fx%3Fy%23z", where "?" and
// "#" no longer open a query or a fragment either.
TEST(ArchiveStream, NamesAreOnePathSegment) {
  struct Case {
    const char* name;
    const char* encoded;
  } cases[] = {
      {"disc 1/01+intro.mp3", "disc%201%2F01%2Bintro.mp3"},
      {"\xc3\xbc.mp3", "%C3%BC.mp3"},
      {"a*b-c.d_e~f%g", "a*b-c.d_e%7Ef%25g"},
      {"../x?y#z", "..%2Fx%3Fy%23z"},
  };
  for (const auto& c : cases) EXPECT_EQ(vl::catalog::encode_archive_name(c.name), c.encoded) << c.name;
}

// The ending outranks the place in the list: "Side A.FLAC" comes before "Side A.mp3", yet the
// ".mp3" wins. Place decides only between files of the same ending.
TEST(ArchiveStream, FileChoiceByEndingThenOrder) {
  struct Case {
    const char* files;
    const char* name;  // null: none
    const char* type;
  } cases[] = {
      {R"([{"name":"cover.jpg"},{"name":"Side A.FLAC"},{"name":"Side A.mp3"},{"name":5}])", "Side A.mp3", "audio/mpeg"},
      {R"([{"name":"a.flac"},{"name":"b.M4A"},{"name":"c.Ogg"}])", "c.Ogg", "audio/ogg"},
      {R"([{"name":"a.flac"},{"name":"b.m4a"}])", "b.m4a", "audio/mp4"},
      {R"([{"name":7},{"title":"x.mp3"},{"name":"late.flac"}])", "late.flac", "audio/flac"},
      {R"([{"name":"x.mp3"},{"name":"y.mp3"}])", "x.mp3", "audio/mpeg"},
      {R"([])", nullptr, nullptr},
      {R"([{"name":"track.mp3.txt"},{"name":"track.mp3 "},{"name":"mp3"},"a.mp3"])", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto got = vl::catalog::choose_archive_file(json::parse(c.files));
    if (!c.name) {
      EXPECT_FALSE(got) << c.files;
      // Rows without a match hold null pointers, which must not reach the comparisons below.
      continue;
    }
    ASSERT_TRUE(got) << c.files;
    EXPECT_EQ(got->name, c.name);
    EXPECT_EQ(got->content_type, c.type);
  }
}

}  // namespace
