/*
 * Pins the sniffer's answers to exact byte strings and the extension table's answers to sample
 * names. The byte cases run through sniff(), which is given content alone, and the name cases
 * through type_by_extension(), which is given a name alone.
 */
#include "media/sniff.h"

#include <gtest/gtest.h>

namespace vs::media {
namespace {

using namespace std::string_literals;

TEST(Sniff, KnownSignatures) {
  struct Case {
    // The s suffix on the literals keeps embedded NUL bytes. Built from a plain literal, the icon
    // case, which starts with NUL, would become an empty string.
    std::string data, type;
  } cases[] = {
      {"\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, "image/png"},
      {"\xFF\xD8\xFF\xE0\0\x10JFIF"s, "image/jpeg"},
      {"GIF89a\x01\0\x01\0"s, "image/gif"},
      {"RIFF\x24\0\0\0WEBPVP8 "s, "image/webp"},
      {"RIFF\x24\0\0\0WAVEfmt "s, "audio/wave"},
      {"\x1A\x45\xDF\xA3\x01\0\0\0"s, "video/webm"},
      {"ID3\x04\0\0\0\0\0\0"s, "audio/mpeg"},
      {"OggS\0\x02\0\0"s, "application/ogg"},
      {"\0\0\0\x18" "ftypisom\0\0\x02\0isommp41"s, "video/mp4"},
      {"\0\0\x01\0\x01\0\x10\x10"s, "image/x-icon"},
      {"  \n<!DOCTYPE html><html>"s, "text/html; charset=utf-8"},
      {"<?xml version=\"1.0\"?>"s, "text/xml; charset=utf-8"},
      {"%PDF-1.7"s, "application/pdf"},
      {"\xEF\xBB\xBFhello"s, "text/plain; charset=utf-8"},
      {"[00:01.00] first line\n"s, "text/plain; charset=utf-8"},
      {"\0\x01\x02\x03garbage"s, "application/octet-stream"},
      {""s, "text/plain; charset=utf-8"},
  };
  for (const Case& c : cases) EXPECT_EQ(sniff(c.data), c.type) << c.type;
}

TEST(Sniff, Mp4NeedsAnMp4BrandInsideTheFirstBox) {
  // Only the "isom" brand (and "mp41" as the minor version, which is no brand).
  EXPECT_EQ(sniff("\0\0\0\x14" "ftypisommp41isom"s), "application/octet-stream");
  // A box size that is no multiple of four, or larger than the data.
  EXPECT_EQ(sniff("\0\0\0\x15" "ftypisom\0\0\0\0mp42\0"s), "application/octet-stream");
  // The size field reads 0x1000 = 4096, but only 20 bytes are there.
  EXPECT_EQ(sniff("\0\0\x10\0" "ftypisom\0\0\0\0mp42"s), "application/octet-stream");
  // The major brand mp42 is enough by itself; the one compatible brand in this 20-byte box is
  // isom.
  EXPECT_EQ(sniff("\0\0\0\x14" "ftypmp42\0\0\0\0isom"s), "video/mp4");
}

TEST(Sniff, LooksOnlyAtTheFirst512Bytes) {
  std::string text(kSniffBytes, 'a');
  // The control byte is byte 513, just past the window, so the answer stays text.
  EXPECT_EQ(sniff(text + "\x01"s), "text/plain; charset=utf-8");
}

TEST(TypeByExtension, FixedTableWithoutRegardToCase) {
  EXPECT_EQ(type_by_extension("SONG.MP3"), "audio/mpeg");
  EXPECT_EQ(type_by_extension("a.flac"), "audio/flac");
  EXPECT_EQ(type_by_extension("a.opus"), "audio/ogg");
  EXPECT_EQ(type_by_extension("cover.animated.webp"), "image/webp");
  EXPECT_EQ(type_by_extension("a.lrc"), "");
  // The dot belongs to the folder, so the last path element has no extension.
  EXPECT_EQ(type_by_extension("dir.mp3/noext"), "");
}

}  // namespace
}  // namespace vs::media
