/*
 * Drives the shared catalogue against a real server object in a temporary folder, calling
 * serveShared, sharedRoute and importShared directly, without a network. The fixture saves one
 * listed entry with its file, and the tests then change sessions, the owner variable or the
 * outcome of saves, and compare the answer, the list in memory and the files on disk. The import
 * tests need ffmpeg, which makes their input. One plain test of text trimming stands at the end,
 * for the titles an import takes.
 */
#include "shared/route.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "shared/import.h"
#include "shared/process.h"
#include "shared/state.h"
#include "store/saves_fail_test.h"
#include "vl/text.h"

namespace vs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kOwnerKey = "account-owner";

// A missing file gives an empty string, not an error.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A server on a temporary data folder with an owner and one member, each
// with a live session, and one listed entry whose file exists.
class SharedRouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vl-shared-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ::setenv("VELLOMAR_SHARED_OWNER", kOwnerKey, 1);
    // The folder is new, so this loads a store that has no file yet.
    auto loaded = load((dir_ / "store.json").string());
    ASSERT_TRUE(loaded) << loaded.error().text;
    s_ = std::move(*loaded);
    addAccount("owner", kOwnerKey, {"member"});
    addAccount("member", "account-member", {"owner"});
    ownerKey_ = addSession("owner", Clock::now() + 24h);
    memberKey_ = addSession("member", Clock::now() + 24h);

    entry_.ID = "vl:0123456789abcdef01234567";
    entry_.Title = "T";
    entry_.Artist = "A";
    entry_.Format = "FLAC";
    s_->store.Shared = std::vector<SharedTrack>{entry_};
    fs::create_directory(dir_ / "shared");
    // Ten bytes, the length the stream test expects. They are no real FLAC, which is enough
    // because delivery does not decode them.
    std::ofstream(sharedPath(*s_, entry_), std::ios::binary) << "fLaC-bytes";
    Response saved;
    std::unique_lock lock(s_->mu);
    // Saved once, so that a later failed commit has a last save with this entry to go back to.
    ASSERT_TRUE(s_->commit(saved, lock));
  }
  void TearDown() override {
    ::unsetenv("VELLOMAR_SHARED_OWNER");
    fs::remove_all(dir_);
  }

  void addAccount(const std::string& name, const std::string& storage, std::vector<std::string> friends) {
    Account& a = (*s_->store.Users)[name];
    a.Name = name;
    a.StorageID = storage;
    a.Friends = std::move(friends);
  }
  // A session as sign-in makes it; gives the digest it is kept under.
  std::string addSession(const std::string& user, Clock::time_point until) {
    // The token itself is dropped here, so a session made this way serves tickets and direct
    // imports but cannot sign in through call().
    std::string key = digest(token());
    s_->sessions.put(key, Session{user, until});
    return key;
  }

  // Sends no Authorization header: the ticket alone must open the file.
  Response stream(const std::string& id, const std::string& ticket) {
    Request req;
    req.method = "GET";
    EXPECT_TRUE(parse_target("/media/tracks/" + id + "/audio?ticket=" + ticket, req));
    Response res;
    serveShared(*s_, req, res);
    return res;
  }

  // Needs ownerToken_ set, and its digest put among the sessions, before the call; SetUp does
  // neither.
  Response call(const std::string& method, const std::string& target) {
    Request req;
    req.method = method;
    EXPECT_TRUE(parse_target(target, req));
    req.headers.emplace_back("Authorization", "Bearer " + ownerToken_);
    Response res;
    sharedRoute(*s_, req, res);
    return res;
  }

  fs::path dir_;
  std::unique_ptr<Server> s_;
  std::string ownerKey_, memberKey_, ownerToken_;
  SharedTrack entry_;
};

TEST_F(SharedRouteTest, TicketLivesTwoHoursAndOnlyWithItsSession) {
  const auto now = Clock::now();
  // The times of issue are moved back: with a life of two hours the first ticket has one minute
  // left and the second ran out a second ago.
  std::string fresh = newStream(s_->shared->streams, entry_.ID, memberKey_, now - 2h + 1min);
  std::string stale = newStream(s_->shared->streams, entry_.ID, memberKey_, now - 2h - 1s);

  Response ok = stream(entry_.ID, fresh);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.get("Content-Type"), "audio/flac");
  EXPECT_EQ(ok.get("Cache-Control"), "private, no-store");
  ASSERT_TRUE(ok.file);
  EXPECT_EQ(ok.file->length, 10u);

  EXPECT_EQ(stream(entry_.ID, stale).status, 404);
  EXPECT_EQ(stream(entry_.ID, stale).body, "404 page not found\n");

  // The session that asked for it has expired, though not yet been swept.
  s_->sessions.put(memberKey_, Session{"member", now - 1s});
  EXPECT_EQ(stream(entry_.ID, fresh).status, 404);
  s_->sessions.put(memberKey_, Session{"member", now + 1h});
  EXPECT_EQ(stream(entry_.ID, fresh).status, 200);

  // The owner variable changes: the member's access goes with it.
  ::setenv("VELLOMAR_SHARED_OWNER", "account-someone-else", 1);
  // Nothing is reloaded in between, so the role has to be worked out afresh for each request.
  EXPECT_EQ(stream(entry_.ID, fresh).status, 404);
}

TEST_F(SharedRouteTest, RemoveKeepsTheEntryWhenTheStoreCannotBeSaved) {
  ownerToken_ = token();
  s_->sessions.put(digest(ownerToken_), Session{"owner", Clock::now() + 1h});
  Response r;
  {
    // The inner scope ends the failure before the second removal, which has to be saved.
    SavesFail failing(*s_);
    r = call("DELETE", "/catalog?shared=remove&id=" + entry_.ID);
  }
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "Не удалось сохранить данные\n");
  ASSERT_TRUE(s_->store.Shared);
  EXPECT_EQ(s_->store.Shared->size(), 1u);
  EXPECT_TRUE(fs::exists(sharedPath(*s_, entry_)));

  // The entry is removed and saved, but its file cannot be deleted.
  fs::remove(sharedPath(*s_, entry_));
  // A folder with something in it stands where the file was, so unlink fails with an error other
  // than ENOENT, the one sharedRoute lets pass.
  fs::create_directories(fs::path(sharedPath(*s_, entry_)) / "x");
  r = call("DELETE", "/catalog?shared=remove&id=" + entry_.ID);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "Не удалось удалить аудиофайл\n");
  EXPECT_TRUE(s_->store.Shared->empty());
  // Read from disk, to show that the removal was saved although the answer was a 500.
  EXPECT_NE(readAll(dir_ / "store.json").find("\"Shared\":[]"), std::string::npos);
}

// A short tone made by ffmpeg, as the body of an upload.
std::string tone(const fs::path& dir, const char* format) {
  // ffmpeg picks the output format from this file extension.
  fs::path out = dir / (std::string("tone.") + format);
  ChildOptions opt;
  opt.deadline = std::chrono::steady_clock::now() + 60s;
  EXPECT_TRUE(
      runChild({"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", "sine=duration=1", out.string()}, opt).ok());
  std::string bytes = readAll(out);
  fs::remove(out);
  return bytes;
}

// The import is called with the session digest directly, past the checks of sharedRoute. The 403
// therefore comes from the second look at session and role, which importShared takes after the
// audio is converted and before the file is placed.
TEST_F(SharedRouteTest, ImportEndsWithTheOwnersSession) {
  const std::string body = tone(dir_, "wav");
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"session expired",
       [&] {
         s_->sessions.put(ownerKey_, Session{"owner", Clock::now() - 1s});
       }},
      {"signed out", [&] { s_->sessions.end(ownerKey_); }},
      {"no longer the owner", [&] { ::setenv("VELLOMAR_SHARED_OWNER", "account-member", 1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before may have ended the session or changed the owner, so both are set up again.
    // The changes capture by reference and so act on this new key.
    ownerKey_ = addSession("owner", Clock::now() + 24h);
    ::setenv("VELLOMAR_SHARED_OWNER", kOwnerKey, 1);
    c.change();
    Request req;
    req.method = "POST";
    ASSERT_TRUE(parse_target("/catalog?shared=upload&title=T&artist=A", req));
    // With no spool held by the request, importShared admits the upload itself and copies this
    // body in.
    req.body = body;
    Response res;
    importShared(*s_, req, res, ownerKey_);
    EXPECT_EQ(res.status, 403);
    EXPECT_EQ(res.body, "Войдите снова\n");
    EXPECT_EQ(s_->store.Shared->size(), 1u);
    std::vector<std::string> files;
    for (auto& e : fs::directory_iterator(dir_ / "shared")) files.push_back(e.path().filename().string());
    // Only the fixture's file may remain: the upload and whatever was converted from it are gone.
    EXPECT_EQ(files, std::vector<std::string>{"0123456789abcdef01234567.flac"});
  }
}

TEST_F(SharedRouteTest, ImportDropsItsFileWhenTheStoreCannotBeSaved) {
  Request req;
  req.method = "POST";
  ASSERT_TRUE(parse_target("/catalog?shared=upload&title=T&artist=A", req));
  req.body = tone(dir_, "flac");
  Response res;
  {
    // Here the import gets as far as placing its file and listing it; the failed commit must then
    // undo both.
    SavesFail failing(*s_);
    importShared(*s_, req, res, ownerKey_);
  }
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(res.body, "Не удалось сохранить данные\n");
  ASSERT_TRUE(s_->store.Shared);
  EXPECT_EQ(s_->store.Shared->size(), 1u);
  std::vector<std::string> files;
  for (auto& e : fs::directory_iterator(dir_ / "shared")) files.push_back(e.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"0123456789abcdef01234567.flac"});
  // A slot still taken would make the next import answer 429.
  EXPECT_FALSE(s_->shared->importing.load());
}

TEST(TrimSpace, UnicodeWhiteSpace) {
  EXPECT_EQ(vl::text::trim(" \t\n\v\f\r a b \r\n"), "a b");
  // These spaces take two or three bytes each in UTF-8, so trimming has to go by whole characters
  // at both ends.
  EXPECT_EQ(vl::text::trim("\u00a0\u3000\u2028Тон\u2029\u0085\u00a0"), "Тон");
  EXPECT_EQ(vl::text::trim("\u200bx\u200b"), "\u200bx\u200b");  // zero width space is not white space
  EXPECT_EQ(vl::text::trim("  "), "");
  // A byte that is not valid UTF-8 counts as text: it stays, and the space after it still goes.
  EXPECT_EQ(vl::text::trim("x\xff "), "x\xff");
}

}  // namespace
}  // namespace vs
