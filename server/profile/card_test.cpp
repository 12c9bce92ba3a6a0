/*
 * Checks the profile rules at their edges: type sniffing, media names, card validation and quota
 * counting. Small builders make the input, and tables of named cases drive most tests, with the
 * case name printed on failure. The card cases start from one valid profile and change it, so the
 * expected refusal can be traced to that edit. Only the usage test touches the disk, in a
 * temporary folder of its own.
 */
#include "profile/card.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "vl/crypto.h"

namespace vs::profile {
namespace {

using namespace std::string_literals;

// Takes ints so that NUL and values above 127 can be listed without narrowing errors.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

// An "ftyp" box of `size` bytes with the given major and compatible brands.
std::string ftyp(std::uint32_t size, std::string major, std::vector<std::string> compatible) {
  // The box size goes in big-endian order: 24 becomes 0, 0, 0, 24 and 256 becomes 0, 0, 1, 0.
  std::string s = bytes({int(size >> 24), int((size >> 16) & 255), int((size >> 8) & 255), int(size & 255)});
  // The minor version. The explicit length is needed because a plain literal would end at its
  // first NUL and add nothing.
  s += "ftyp" + major + std::string("\0\0\0\0", 4);
  for (auto& c : compatible) s += c;
  // Pads to the declared size but never cuts brands off. For size 24 with one compatible brand, 20
  // bytes are filled and 4 are padding.
  s.resize(std::max<std::size_t>(s.size(), size), '\0');
  // Bytes after the box, so the data is longer than the size the box declares.
  return s + "moov";
}

// The 256-byte box fails because its size bytes 00 00 01 00 are also the icon signature, which
// wins; at 252 bytes they are 00 00 00 FC and the brand decides. The minor-version case has a
// 16-byte box, which leaves no room for compatible brands.
TEST(ProfileMedia, SniffsTheSixTypesOnly) {
  struct Case {
    // Literals without the s suffix end at their first NUL, so the png content is just its eight
    // signature bytes. The RIFF cases need the suffix because NULs in the size field come before
    // the format name.
    std::string name, content;
    std::optional<std::string> ext;
  } cases[] = {
      {"gif87", "GIF87a....", "gif"},
      {"gif89", "GIF89a\x01\x00", "gif"},
      {"webp", "RIFF\x10\x00\x00\x00WEBPVP8 "s, "webp"},
      {"riff wave", "RIFF\x10\x00\x00\x00WAVEfmt "s, std::nullopt},
      {"png", "\x89PNG\r\n\x1a\n\x00\x00", "png"},
      {"jpeg", "\xFF\xD8\xFF\xE0", "jpg"},
      {"webm", "\x1A\x45\xDF\xA3\x9F", "webm"},
      {"mp4 major", ftyp(24, "mp42", {"isom"}), "mp4"},
      {"mp4 compatible", ftyp(24, "isom", {"mp41"}), "mp4"},
      {"isom only", ftyp(24, "isom", {"iso2"}), std::nullopt},
      {"mp4 only as minor version", bytes({0, 0, 0, 16}) + "ftypisommp42" + "moov", std::nullopt},
      {"box longer than data", ftyp(24, "mp42", {}).substr(0, 20), std::nullopt},
      {"box not a multiple of 4", bytes({0, 0, 0, 18}) + "ftypmp42\0\0\0\0\0\0xx"s, std::nullopt},
      {"icon shadows an mp4 of 256 bytes", ftyp(256, "mp42", {}), std::nullopt},
      {"mp4 of 252 bytes", ftyp(252, "mp42", {}), "mp4"},
      {"text", "hello", std::nullopt},
      {"html", "<html>", std::nullopt},
      {"empty", "", std::nullopt},
      {"bmp", "BM\x00\x00", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = sniff_extension(c.content);
    // Turned into an optional string so that "no type" and a wrong type go through the same
    // comparison.
    EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, c.ext) << c.name;
  }
}

TEST(ProfileMedia, NamesComeFromPrefixAndContent) {
  Account a;
  a.Name = "alice";
  EXPECT_EQ(media_prefix(a), vl::sha256_hex("alice").substr(0, 16));
  // Once set, MediaOwner takes precedence over the name's digest.
  a.MediaOwner = "0123456789abcdef";
  EXPECT_EQ(media_prefix(a), "0123456789abcdef");
  auto name = media_name("0123456789abcdef", "png bytes", "png");
  EXPECT_EQ(name, "0123456789abcdef" + vl::sha256_hex("png bytes").substr(0, 48) + ".png");
  EXPECT_TRUE(is_media_name(name));

  // Each bad name breaks one rule. The "../" case keeps 64 characters before the extension, yet
  // its first dot is at index 0; the 63 and 65 cases shift the dot by one.
  std::string hex64(64, 'a');
  struct Case {
    std::string name;
    bool ok;
  } cases[] = {
      {hex64 + ".gif", true},
      {hex64 + ".webp", true},
      {hex64 + ".jpg", true},
      {hex64 + ".mp4", true},
      {hex64 + ".webm", true},
      {hex64 + ".jpeg", false},
      {std::string(64, 'A') + ".png", false},
      {std::string(63, 'a') + ".png", false},
      {std::string(65, 'a') + ".png", false},
      {hex64 + ".png/", false},
      {hex64 + ".pngx", false},
      {"../" + hex64.substr(3) + ".png", false},
      {hex64.substr(0, 63) + "g.png", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_media_name(c.name), c.ok) << c.name;
}

// The smallest valid card. Fields not set here keep their defaults, which must stay within the
// limits or the "valid" case fails.
Profile good() {
  Profile p;
  p.Accent = "#AABBCC";
  p.Background = "#000000";
  p.Size = 120;
  return p;
}

TEST(ProfileCard, ChecksInOrder) {
  const std::string prefix = "0123456789abcdef";
  const std::string mine = prefix + std::string(48, '1') + ".png";
  const std::string missing = prefix + std::string(48, '0') + ".png";
  // `exists` says yes to this file, so its refusal can come only from the prefix check.
  const std::string foreign = "fedcba9876543210" + std::string(48, '1') + ".png";
  auto exists = [&](const std::string& n) { return n == mine || n == foreign; };

  using Edit = std::function<void(Profile&)>;
  struct Case {
    std::string name;
    Edit edit;
    // 0 means the card must be accepted.
    int status;
    std::string text;
  } cases[] = {
      {"valid", [](Profile&) {}, 0, ""},
      {"40 cyrillic letters",
       [](Profile& p) {
         // Each letter is two bytes in UTF-8, so a limit counted in bytes would refuse these 80
         // bytes.
         for (int i = 0; i < 40; ++i) p.Display += "ж";
       },
       0, ""},
      {"41 cyrillic letters",
       [](Profile& p) {
         for (int i = 0; i < 41; ++i) p.Display += "ж";
       },
       400, "Проверьте параметры профиля"},
      {"status 81", [](Profile& p) { p.Status = std::string(81, 's'); }, 400, "Проверьте параметры профиля"},
      {"bio 400", [](Profile& p) { p.Bio = std::string(400, 'b'); }, 0, ""},
      {"bio 401", [](Profile& p) { p.Bio = std::string(401, 'b'); }, 400, "Проверьте параметры профиля"},
      {"size 79", [](Profile& p) { p.Size = 79; }, 400, "Проверьте параметры профиля"},
      {"size 161", [](Profile& p) { p.Size = 161; }, 400, "Проверьте параметры профиля"},
      {"size 160", [](Profile& p) { p.Size = 160; }, 0, ""},
      {"shade -1", [](Profile& p) { p.Shade = -1; }, 400, "Проверьте параметры профиля"},
      {"shade 90 radius 40 align 2 shape 2",
       [](Profile& p) {
         p.Shade = 90;
         p.Radius = 40;
         p.Align = 2;
         p.Shape = 2;
       },
       0, ""},
      {"radius 41", [](Profile& p) { p.Radius = 41; }, 400, "Проверьте параметры профиля"},
      {"align 3", [](Profile& p) { p.Align = 3; }, 400, "Проверьте параметры профиля"},
      {"accent #12345", [](Profile& p) { p.Accent = "#12345"; }, 400, "Проверьте параметры профиля"},
      {"accent lower case", [](Profile& p) { p.Accent = "#aabbcc"; }, 0, ""},
      {"accent no hash", [](Profile& p) { p.Accent = "AABBCCD"; }, 400, "Проверьте параметры профиля"},
      {"empty background", [](Profile& p) { p.Background = ""; }, 400, "Проверьте параметры профиля"},
      {"own picture",
       [&](Profile& p) {
         p.Avatar = Frame{mine, 50, 50, 1};
       },
       0, ""},
      {"crop edges",
       [&](Profile& p) {
         // The outermost allowed values at once: X at 0, Y at 100, zoom at 4.
         p.Header = Frame{mine, 0, 100, 4};
       },
       0, ""},
      {"empty ID any numbers",
       [](Profile& p) {
         // These numbers would be refused for a frame with a picture.
         p.Header = Frame{"", 500, -3, 0};
       },
       0, ""},
      {"foreign picture",
       [&](Profile& p) {
         p.Avatar = Frame{foreign, 50, 50, 1};
       },
       400, "Неверная область кадрирования"},
      {"zoom 0.5",
       [&](Profile& p) {
         p.Artwork = Frame{mine, 50, 50, 0.5};
       },
       400, "Неверная область кадрирования"},
      {"x 100.5",
       [&](Profile& p) {
         p.Artwork = Frame{mine, 100.5, 50, 1};
       },
       400, "Неверная область кадрирования"},
      {"upper-case name",
       [&](Profile& p) {
         auto n = mine;
         // Index 20 lies behind the 16-character prefix, so ownership still holds and only the
         // lower-case rule is broken.
         n[20] = 'A';
         p.Avatar = Frame{n, 50, 50, 1};
       },
       400, "Неверная область кадрирования"},
      {"never uploaded",
       [&](Profile& p) {
         p.Avatar = Frame{missing, 50, 50, 1};
       },
       404, "Файл не найден"},
      {"missing before a later bad crop",
       [&](Profile& p) {
         p.Avatar = Frame{missing, 50, 50, 1};
         // This frame would give 400, but Avatar is checked first and its 404 ends the checks.
         p.Artwork = Frame{foreign, 1, 1, 1};
       },
       404, "Файл не найден"},
      {"numbers before frames",
       [&](Profile& p) {
         p.Avatar = Frame{foreign, 1, 1, 1};
         // Both edits are wrong; the text expected is that of the numbers, which are checked
         // before any frame.
         p.Size = 0;
       },
       400, "Проверьте параметры профиля"},
  };
  for (const auto& c : cases) {
    // A fresh card per case, so edits do not add up.
    Profile p = good();
    c.edit(p);
    auto r = check_profile(p, prefix, exists);
    if (c.status == 0) {
      // The message after << is evaluated only on failure, when r does hold a refusal.
      EXPECT_FALSE(r) << c.name << ": " << r->text;
    } else {
      // ASSERT rather than EXPECT: the lines below read through r, which would be empty here.
      ASSERT_TRUE(r) << c.name;
      EXPECT_EQ(r->status, c.status) << c.name;
      EXPECT_EQ(r->text, c.text) << c.name;
    }
  }
}

TEST(ProfileMedia, UsageCountsOnlyThePrefix) {
  // The random part keeps runs at the same time out of each other's folder.
  auto dir = std::filesystem::temp_directory_path() / ("vs-usage-" + vl::random_token());
  std::filesystem::create_directories(dir);
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // usage() measures it.
  auto put = [&](const std::string& name, std::size_t n) { std::ofstream(dir / name) << std::string(n, 'x'); };
  put("aaaa0001.png", 100);
  put("aaaa0002.png.tmp", 7);
  put("bbbb0001.png", 1000);
  // 100 + 7: the ".tmp" file counts too, since only the beginning of the name is compared.
  EXPECT_EQ(usage(dir, "aaaa"), 107u);
  EXPECT_EQ(usage(dir, "bbbb"), 1000u);
  EXPECT_EQ(usage(dir / "none", "aaaa"), 0u);
  // Reached even after a failed EXPECT, so the folder does not stay behind.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vs::profile
