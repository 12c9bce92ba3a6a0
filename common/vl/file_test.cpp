#include "vl/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string_view>
#include <vector>

namespace vl {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes to files fail while it lives, as on a full disk: a file-size limit
// of 0, its signal ignored.
class WritesRefused {
 public:
  WritesRefused() {
    ::getrlimit(RLIMIT_FSIZE, &was_);
    signal_ = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit none{0, was_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &none);
  }
  ~WritesRefused() {
    ::setrlimit(RLIMIT_FSIZE, &was_);
    std::signal(SIGXFSZ, signal_);
  }
  WritesRefused(const WritesRefused&) = delete;
  WritesRefused& operator=(const WritesRefused&) = delete;

 private:
  rlimit was_{};
  void (*signal_)(int) = SIG_DFL;
};

class ReplaceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vl-file-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "store.json").string();
    std::ofstream(path_) << "old";
    fs::permissions(path_, fs::perms(0644));
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  std::string path_;
};

TEST_F(ReplaceFile, PiecesOfAnySizeArriveInOrderPrivately) {
  // Small pieces gathered, one larger than the write chunk passed through.
  std::string big(3u << 20, 'x');
  std::string buffer;
  auto r = replace_file(
      path_,
      [&](const auto& put) {
        put("a");
        put(big);
        put("");
        put("b");
        return true;
      },
      buffer);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(read(path_), "a" + big + "b");
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(path_ + ".tmp"));

  ASSERT_TRUE(replace_file(path_, "second"));
  EXPECT_EQ(read(path_), "second");
}

TEST_F(ReplaceFile, AFailureLeavesTheOldContent) {
  std::string buffer;
  // The content cannot be read to its end.
  auto unread = replace_file(
      path_,
      [](const auto& put) {
        put("half");
        return false;
      },
      buffer);
  EXPECT_FALSE(unread);
  EXPECT_EQ(read(path_), "old");
  EXPECT_FALSE(fs::exists(path_ + ".tmp"));

  // The content cannot be written, with a spare or without.
  for (bool spare : {false, true}) {
    Result<void> refused;
    const std::vector<std::string_view> pieces{"new"};
    {
      WritesRefused full;
      refused = spare ? replace_file_keeping_spare(path_, pieces) : replace_file(path_, "new");
    }
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text.find("store.json.tmp"), std::string::npos);
    EXPECT_EQ(read(path_), "old");
    EXPECT_FALSE(fs::exists(path_ + ".tmp"));
  }
}

// The caller gets the replaced file still open, so that its blocks are
// freed at a close of the caller's choosing, and the closer does close it.
TEST_F(ReplaceFile, TheReplacedFileIsHandedBackOpen) {
  std::string buffer;
  auto content = [](std::string_view text) {
    return [text](const auto& put) {
      put(text);
      return true;
    };
  };
  int replaced = -2;
  ASSERT_TRUE(replace_file(path_, content("new"), buffer, &replaced));
  ASSERT_GE(replaced, 0);
  EXPECT_EQ(read(path_), "new");
  char old[8] = {};
  EXPECT_EQ(::pread(replaced, old, sizeof old, 0), 3);
  EXPECT_STREQ(old, "old");
  struct stat st {};
  ASSERT_EQ(::fstat(replaced, &st), 0);
  EXPECT_EQ(st.st_nlink, 0u);
  {
    Closer closer;
    closer.close(replaced);
    closer.close(-1);
  }
  EXPECT_EQ(::fcntl(replaced, F_GETFD), -1);

  // Nothing to hand back: no file before, or a replacement that failed.
  fs::remove(path_);
  ASSERT_TRUE(replace_file(path_, content("first"), buffer, &replaced));
  EXPECT_EQ(replaced, -1);
  {
    WritesRefused full;
    EXPECT_FALSE(replace_file(path_, content("second"), buffer, &replaced));
  }
  EXPECT_EQ(replaced, -1);
  EXPECT_EQ(read(path_), "first");
}

// Each replacement writes over the spare the one before left: whatever the
// lengths, the file holds exactly the new content and the spare the one it
// replaced, and no temporary file is left.
TEST_F(ReplaceFile, KeepingASpareEachContentIsExactAndTheLastOneIsSpare) {
  const std::string spare = path_ + ".spare";
  const std::string big(3u << 20, 'b');
  std::string before = "old";
  for (const std::vector<std::string_view>& content :
       std::vector<std::vector<std::string_view>>{{"a longer ", "content ", "in pieces"},
                                                  {big, "", "!"},  // more than one system call takes
                                                  {"short"},       // what is left of the longer spare goes
                                                  {},
                                                  {"after ", "nothing"}}) {
    ASSERT_TRUE(replace_file_keeping_spare(path_, content));
    std::string expected;
    for (auto piece : content) expected += piece;
    EXPECT_EQ(read(path_), expected);
    EXPECT_EQ(read(spare), before);
    EXPECT_FALSE(fs::exists(path_ + ".tmp"));
    for (const auto& file : {path_, spare}) EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));
    before = expected;
  }
}

// Whatever stands at the names beside the file (put there by someone who can
// write in its folder), a replacement never writes through a link nor into
// anything but a plain file of its own, never waits on it, and goes on: what
// is in the way goes, a folder is set aside with what it holds.
TEST_F(ReplaceFile, OddNamesBesideTheFileNeitherTakeTheContentNorStopIt) {
  const std::string tmp = path_ + ".tmp", spare = path_ + ".spare", outside = (dir_ / "outside").string();
  auto folder = [](const std::string& at) {
    fs::create_directory(at);
    std::ofstream(at + "/notes") << "notes";
  };
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"link as the temporary file", [&] { fs::create_symlink(outside, tmp); }},
      {"link as the spare", [&] { fs::create_symlink(outside, spare); }},
      {"link as the file itself",
       [&] {
         fs::remove(path_);
         fs::create_symlink(outside, path_);
       }},
      {"second name of the spare", [&] { fs::create_hard_link(outside, spare); }},
      {"folder as the spare", [&] { folder(spare); }},
      {"folder as the spare, a file at the temporary name",
       [&] {
         folder(spare);
         std::ofstream(tmp) << "stale";
       }},
      {"folder at the temporary name, a spare beside",
       [&] {
         folder(tmp);
         std::ofstream(spare) << "spare";
         fs::permissions(spare, fs::perms(0644));
       }},
      {"pipe as the spare", [&] { ASSERT_EQ(::mkfifo(spare.c_str(), 0600), 0); }},
      {"pipe at the temporary name", [&] { ASSERT_EQ(::mkfifo(tmp.c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
    std::ofstream(path_) << "old";
    std::ofstream(outside) << "outside";
    fs::permissions(outside, fs::perms(0644));
    c.plant();
    // A link as the file itself is no spare: the first replacement leaves none.
    std::string before = fs::is_symlink(path_) ? "" : "old";
    for (std::string_view text : {"first", "second"}) {
      const std::vector<std::string_view> pieces{text};
      auto r = replace_file_keeping_spare(path_, pieces);
      ASSERT_TRUE(r) << r.error().text;
      EXPECT_EQ(read(path_), text);
      for (const auto& file : {path_, spare}) {
        if (file == spare && before.empty()) continue;
        struct stat st {};
        ASSERT_EQ(::lstat(file.c_str(), &st), 0) << file;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << file;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << file;
        EXPECT_EQ(st.st_nlink, 1u) << file;
      }
      if (!before.empty()) {
        EXPECT_EQ(read(spare), before);
      }
      EXPECT_FALSE(fs::exists(fs::symlink_status(tmp)));
      before = std::string(text);
    }
    EXPECT_EQ(read(outside), "outside");
    EXPECT_EQ(fs::status(outside).permissions(), fs::perms(0644));
    // A folder in the way keeps what it held under its new name.
    std::vector<std::string> notes;
    for (const auto& entry : fs::recursive_directory_iterator(dir_))
      if (entry.path().filename() == "notes") notes.push_back(read(entry.path()));
    EXPECT_EQ(notes.size(), std::string_view(c.name).starts_with("folder") ? 1u : 0u);
  }
}

TEST_F(ReplaceFile, PlaceMovesAFlushedFile) {
  std::string from = (dir_ / "part").string();
  std::ofstream(from) << "audio";
  ASSERT_TRUE(sync_file(from));
  ASSERT_TRUE(place_file(from, (dir_ / "done").string()));
  EXPECT_EQ(read(dir_ / "done"), "audio");
  EXPECT_FALSE(fs::exists(from));
  EXPECT_FALSE(place_file(from, (dir_ / "again").string()));
  EXPECT_FALSE(sync_file(from));
  EXPECT_EQ(folder_of("a"), ".");
  EXPECT_EQ(folder_of("/a"), "/");
  EXPECT_EQ(folder_of("/x/y/a"), "/x/y");
}

TEST_F(ReplaceFile, NewFileGetsItsModeWholeOrNothing) {
  const std::string script = (dir_ / "run.sh").string();
  const mode_t was = ::umask(077);
  auto made = write_new_file(script, "echo hi\n", 0755, "");
  ::umask(was);
  ASSERT_TRUE(made) << made.error().text;
  EXPECT_EQ(read(script), "echo hi\n");
  EXPECT_EQ(fs::status(script).permissions(), fs::perms(0755));  // past the umask

  // A name already taken, even by a link, is refused and left as it was.
  fs::create_symlink(path_, dir_ / "link");
  for (const std::string& taken : {script, (dir_ / "link").string()}) {
    auto again = write_new_file(taken, "x", 0600, "");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text, "File exists");  // the reason alone for an empty name
  }
  EXPECT_EQ(read(script), "echo hi\n");
  EXPECT_EQ(read(path_), "old");
  auto named = write_new_file(script, "x", 0600, script);
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error().text, "open " + script + ": File exists");
}

TEST(WriteAll, SocketsWithoutSignalAndWithTheirWaits) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
  // Full: each stall asks ready, and its false ends the write.
  int asked = 0;
  const std::string big(8 << 20, 'x');
  auto stalled = write_all(pair[0], big, "", [&] { return ++asked < 3; });
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().text, "timed out");
  EXPECT_EQ(asked, 3);
  // Without ready, the stall is the error.
  auto blocked = write_all(pair[0], big, "peer");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().text.rfind("write peer: ", 0), 0u) << blocked.error().text;
  // A peer that has gone is an error, not the end of the process.
  ::close(pair[1]);
  auto gone = write_all(pair[0], "x", "");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text, std::strerror(EPIPE));
  ::close(pair[0]);
}

}  // namespace
}  // namespace vl
