/*
 * Checks type detection on literal bytes and names, and file delivery against a real temporary
 * file of known size and time. The fixture writes the file anew for each test and its helper runs
 * one request through deliver_file. The tests then look at the status, headers, offset and length
 * in the response; the file's bytes are not sent anywhere.
 */
#include "http/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace vs {
namespace {

using namespace std::string_view_literals;

// Data with zero bytes carries the sv suffix, or it would be cut at the first one. The two "ftyp"
// rows differ in their brands: the first lists "mp41" at offset 24, the second has no "mp4" brand
// and falls through to binary.
TEST(Sniff, Table) {
  struct Case {
    std::string_view data, type;
  } cases[] = {
      {"", "text/plain; charset=utf-8"},
      {"  <!doctype html><p>", "text/html; charset=utf-8"},
      {"<HTML>", "text/html; charset=utf-8"},
      {"<htmlx", "text/plain; charset=utf-8"},
      {"\n<?xml version", "text/xml; charset=utf-8"},
      {"%PDF-1.4", "application/pdf"},
      {"\xEF\xBB\xBFhi", "text/plain; charset=utf-8"},
      {"\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"sv, "image/x-icon"},
      {"GIF89a....", "image/gif"},
      {"RIFF\x10\x00\x00\x00WEBPVP8 "sv, "image/webp"},
      {"\x89PNG\r\n\x1a\n\x00\x00"sv, "image/png"},
      {"\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"ID3\x04", "audio/mpeg"},
      {"OggS\x00\x02"sv, "application/ogg"},
      {"RIFF\x10\x00\x00\x00WAVEfmt "sv, "audio/wave"},
      {"\x00\x00\x00\x1C"
       "ftypisom\x00\x00\x02\x00"
       "isomiso2mp41"sv,
       "video/mp4"},
      {"\x00\x00\x00\x10"
       "ftypisom\x00\x00\x02\x00"sv,
       "application/octet-stream"},
      {"\x1A\x45\xDF\xA3\x01"sv, "video/webm"},
      {"PK\x03\x04", "application/zip"},
      {"plain words\r\n\tand tabs", "text/plain; charset=utf-8"},
      {"binary\x01", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_content_type(c.data), c.type) << c.type;
}

// Covers upper case, an unlisted extension, no dot at all, and a dot that belongs to the
// directory.
TEST(Extension, Table) {
  EXPECT_EQ(type_by_extension("a/b/Song.MP3"), "audio/mpeg");
  EXPECT_EQ(type_by_extension("x.flac"), "audio/flac");
  EXPECT_EQ(type_by_extension("x.lrc"), "");
  EXPECT_EQ(type_by_extension("noext"), "");
  EXPECT_EQ(type_by_extension("dir.mp3/file"), "");
}

// The size of 20 bytes and the fixed time are what the expected ranges and dates below are worked
// out from.
struct FileFixture : ::testing::Test {
  std::string dir, path;
  std::string content = "0123456789abcdefghij";  // 20 bytes
  std::int64_t mtime = 1700000000;
  void SetUp() override {
    // mkdtemp writes the chosen name into its argument, so this must be a writable array.
    char tmpl[] = "/tmp/vs-file-XXXXXX";
    dir = ::mkdtemp(tmpl);
    path = dir + "/song.mp3";
    std::ofstream(path, std::ios::binary) << content;
    // The temporary stream has closed by now, so no later write can move the modification time set
    // here.
    struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // The response returned still holds the File, so a test can read its offset and length.
  Response get(std::vector<std::pair<std::string, std::string>> headers, std::string method = "GET") {
    Request req;
    req.method = method;
    req.headers = std::move(headers);
    Response res;
    deliver_file(req, res, path);
    return res;
  }
};

// An empty string in a row means that header is not sent, or that no Content-Range is expected.
// The suffix "-50" is longer than the file and is clamped to all 20 bytes, still as a 206.
TEST_F(FileFixture, WholeAndRanges) {
  std::string last = vl::http::http_date(mtime);
  struct Case {
    std::string range, if_range;
    int status;
    std::uint64_t offset, length;
    std::string content_range;
  } cases[] = {
      {"", "", 200, 0, 20, ""},
      {"bytes=0-9", "", 206, 0, 10, "bytes 0-9/20"},
      {"bytes=5-", "", 206, 5, 15, "bytes 5-19/20"},
      {"bytes=-5", "", 206, 15, 5, "bytes 15-19/20"},
      {"bytes=-50", "", 206, 0, 20, "bytes 0-19/20"},
      {"bytes=10-100", "", 206, 10, 10, "bytes 10-19/20"},
      {"bytes=0-1,5-6", "", 200, 0, 20, ""},
      {"bytes=0-9", last, 206, 0, 10, "bytes 0-9/20"},
      {"bytes=0-9", vl::http::http_date(mtime - 1), 200, 0, 20, ""},
      {"bytes=0-9", "\"tag\"", 200, 0, 20, ""},
      {"bytes=20-", "", 416, 0, 0, "bytes */20"},
      {"bytes=-0", "", 416, 0, 0, "bytes */20"},
      {"bytes=5-1", "", 416, 0, 0, ""},
      {"items=0-1", "", 416, 0, 0, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> h;
    if (!c.range.empty()) h.emplace_back("Range", c.range);
    if (!c.if_range.empty()) h.emplace_back("If-Range", c.if_range);
    auto res = get(h);
    EXPECT_EQ(res.status, c.status) << c.range;
    EXPECT_EQ(std::string(res.get("Content-Range")), c.content_range) << c.range;
    // A refused range has no file, so the checks on offset and length are skipped for it.
    if (c.status == 416) {
      EXPECT_FALSE(res.file) << c.range;
      continue;
    }
    ASSERT_TRUE(res.file) << c.range;
    EXPECT_EQ(res.file->offset, c.offset) << c.range;
    EXPECT_EQ(res.file->length, c.length) << c.range;
    EXPECT_EQ(res.get("Accept-Ranges"), "bytes");
    EXPECT_EQ(res.get("Content-Type"), "audio/mpeg");
    EXPECT_EQ(res.get("Last-Modified"), last);
  }
}

// Shows both sides of the date limits: the file's own time gives 304 for If-Modified-Since and
// passes If-Unmodified-Since, while ten seconds earlier gives 200 and 412. An unreadable date is
// treated as absent.
TEST_F(FileFixture, ConditionalRequests) {
  std::string at = vl::http::http_date(mtime), before = vl::http::http_date(mtime - 10);
  EXPECT_EQ(get({{"If-Modified-Since", at}}).status, 304);
  EXPECT_EQ(get({{"If-Modified-Since", before}}).status, 200);
  EXPECT_EQ(get({{"If-Modified-Since", "garbage"}}).status, 200);
  EXPECT_EQ(get({{"If-Unmodified-Since", before}}).status, 412);
  EXPECT_EQ(get({{"If-Unmodified-Since", at}}).status, 200);
  EXPECT_EQ(get({{"If-Match", "\"x\""}}).status, 412);
  auto nm = get({{"If-Modified-Since", at}});
  EXPECT_FALSE(nm.file);
  EXPECT_EQ(nm.get("Content-Type"), "");
}

TEST_F(FileFixture, MissingFilesAndSniffing) {
  Request req;
  req.method = "GET";
  Response res;
  deliver_file(req, res, dir + "/nothing.mp3");
  EXPECT_EQ(res.status, 404);
  EXPECT_EQ(res.body, "404 page not found\n");
  Response d;
  // The directory exists and opens, but is not a regular file.
  deliver_file(req, d, dir);
  EXPECT_EQ(d.status, 404);

  // The extension is not in the table, so the type comes from the content.
  std::string lyrics = dir + "/a.lrc";
  std::ofstream(lyrics) << "[00:01.00] line\n";
  Response l;
  deliver_file(req, l, lyrics);
  EXPECT_EQ(l.get("Content-Type"), "text/plain; charset=utf-8");
  // A type set beforehand wins over the "audio/mpeg" that the name would give.
  Response set;
  set.set("Content-Type", "audio/flac");
  deliver_file(req, set, path);
  EXPECT_EQ(set.get("Content-Type"), "audio/flac");
}

}  // namespace
}  // namespace vs
