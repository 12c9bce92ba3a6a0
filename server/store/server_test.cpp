/*
 * Checks loading, committing and rolling back the store against real files in throwaway
 * directories, and then the session check on a request header. A typical test loads a Server from
 * a path, changes s.store in memory, commits with or without a hint of what was touched, and
 * compares the bytes on disk with json::write of the store. Failure cases hold a SavesFail object
 * in a scope, so commits are refused there and work again after it. The threaded tests share one
 * Server and hold s.mu from each change through its commit.
 */
#include "store/server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "json/json.h"
#include "store/saves_fail_test.h"

namespace vs {
namespace {

namespace fs = std::filesystem;

// Declared first in each test, so it is destroyed last: the server is gone before the directory is
// removed.
struct TempDir {
  fs::path dir;
  TempDir() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/vs-store-XXXXXX";
    dir = ::mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(dir); }
  std::string file(const char* name) const { return (dir / name).string(); }
};

// Binary mode keeps the bytes exact for comparisons. A file that can't be opened gives an empty
// string, so comparing it with a real document fails.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces any earlier content. The temporary stream is closed at the end of the statement, so a
// load right after it sees the whole text.
void spit(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// For tests that don't hold s.mu themselves; those that keep a lock across several steps call
// s.commit directly with it.
bool commit(Server& s, Response& res) {
  std::unique_lock lock(s.mu);
  return s.commit(res, lock);
}

bool commit(Server& s, Response& res, const Server::Touched& touched) {
  std::unique_lock lock(s.mu);
  return s.commit(res, touched, lock);
}

TEST(Store, MissingFileIsEmptyAndFirstSaveIsPrivate) {
  TempDir t;
  auto s = load(t.file("store.json"));
  ASSERT_TRUE(s.has_value());
  EXPECT_TRUE((*s)->store.Users->empty());
  // Loading alone must not create the file; only the first save does.
  EXPECT_FALSE(fs::exists(t.file("store.json")));
  (*(*s)->store.Users)["a"].Name = "a";
  Response res;
  ASSERT_TRUE(commit(**s, res));
  struct stat st {};
  ASSERT_EQ(::stat(t.file("store.json").c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(t.file("store.json.tmp")));
  // These 31 characters pin the compact form, the key order, and that an unset list is written as
  // null rather than left out.
  EXPECT_EQ(slurp(t.file("store.json")).substr(0, 31), R"({"Shared":null,"Users":{"a":{"I)");
}

TEST(Store, OtherCaseAndUnknownKeysLoadThenSaveCanonically) {
  TempDir t;
  spit(t.file("store.json"),
       R"({"users":{"bob":{"name":"bob","LIBRARY":{"revision":3},"Extra":[1,{"x":2}]}},"Future":true})");
  auto s = load(t.file("store.json"));
  ASSERT_TRUE(s.has_value()) << s.error().text;
  EXPECT_EQ((*s)->account("bob")->Library.Revision, 3);
  ASSERT_TRUE((*s)->save());
  std::string saved = slurp(t.file("store.json"));
  // Identity and Artists were not in the input: the save writes the full set of fields in its own
  // spelling, while the unknown keys below are dropped.
  EXPECT_NE(saved.find(R"("Users":{"bob":{"Identity":"")"), std::string::npos) << saved;
  EXPECT_NE(saved.find(R"("Library":{"Revision":3,"Artists":null)"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("Extra"), std::string::npos);
  EXPECT_EQ(saved.find("Future"), std::string::npos);
}

TEST(Store, UnreadableOrBrokenFileIsAnError) {
  TempDir t;
  // In turn: a cut-off object, an empty file (an error, unlike a missing one), an array where an
  // object belongs, and a fraction in an integer count.
  for (const char* text : {"{", "", R"({"Users":[]})", R"({"Users":{"a":{"Total":{"Count":1.5}}}})"}) {
    spit(t.file("store.json"), text);
    auto s = load(t.file("store.json"));
    EXPECT_FALSE(s.has_value()) << text;
  }
}

TEST(Store, FailedSaveRollsBackToLastGoodDocumentFromMemory) {
  TempDir t;
  auto loaded = load(t.file("store.json"));
  ASSERT_TRUE(loaded.has_value());
  Server& s = **loaded;
  Response res;
  (*s.store.Users)["kept"].Name = "kept";
  ASSERT_TRUE(commit(s, res));
  std::string good = slurp(t.file("store.json"));

  {
    // Saves fail until this block ends, which is why the commit after it can succeed again.
    SavesFail failing(s);
    (*s.store.Users)["lost"].Name = "lost";
    Response failed;
    failed.set("Cache-Control", "no-store");
    EXPECT_FALSE(commit(s, failed));
    EXPECT_EQ(failed.status, 500);
    // The text tells the user, in Russian, that the data could not be saved.
    EXPECT_EQ(failed.body, "Не удалось сохранить данные\n");
    EXPECT_EQ(failed.get("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(s.account("lost"), nullptr);
    EXPECT_NE(s.account("kept"), nullptr);
    EXPECT_EQ(slurp(t.file("store.json")), good);

    // The file vanishing must not turn the memory into an empty store.
    fs::remove(t.file("store.json"));
    (*s.store.Users)["again"].Name = "again";
    Response again;
    EXPECT_FALSE(commit(s, again));
    EXPECT_NE(s.account("kept"), nullptr);
    EXPECT_EQ(s.account("again"), nullptr);
  }

  // Nothing has changed since the rollback, yet this commit must recreate the removed file with
  // the same bytes as before the failures.
  Response fine;
  EXPECT_TRUE(commit(s, fine));
  EXPECT_EQ(slurp(t.file("store.json")), good);
}

TEST(Store, RollbackBeforeAnySaveKeepsTheLoadedDocument) {
  TempDir t;
  spit(t.file("store.json"), R"({"Users":{"old":{"Name":"old"}}})");
  auto loaded = load(t.file("store.json"));
  ASSERT_TRUE(loaded.has_value());
  Server& s = **loaded;
  // No commit has succeeded on this server yet, so the rollback can only come from what load read.
  SavesFail failing(s);
  (*s.store.Users)["new"].Name = "new";
  Response res;
  EXPECT_FALSE(commit(s, res));
  EXPECT_NE(s.account("old"), nullptr);
  EXPECT_EQ(s.account("new"), nullptr);
}

TEST(Store, HintedCommitsWriteTheSameBytesAsFullOnes) {
  TempDir t;
  auto loaded = load(t.file("store.json"));
  Server& s = **loaded;
  Response res;
  for (const char* n : {"a", "b", "c"}) (*s.store.Users)[n].Name = n;
  ASSERT_TRUE(commit(s, res));

  s.account("b")->Total.Count = 5;
  ASSERT_TRUE(commit(s, res, {{"b"}}));
  // json::write encodes the whole store afresh, so equality shows that the hinted save lost
  // nothing and kept no stale piece.
  EXPECT_EQ(slurp(t.file("store.json")), json::write(s.store));

  // An added or a removed account needs no hint; lists do.
  (*s.store.Users)["d"].Name = "d";
  s.store.Themes = std::vector<Theme>{{"t", "d", "Nord", 0}};
  Server::Touched lists;
  lists.themes = true;
  ASSERT_TRUE(commit(s, res, lists));
  EXPECT_EQ(slurp(t.file("store.json")), json::write(s.store));
  s.store.Users->erase("a");
  ASSERT_TRUE(commit(s, res, Server::Touched{}));
  EXPECT_EQ(slurp(t.file("store.json")), json::write(s.store));

  // A failed hinted save rolls back to the last good document.
  SavesFail failing(s);
  s.account("c")->Total.Count = 9;
  EXPECT_FALSE(commit(s, res, {{"c"}}));
  // The last good save had this count at its initial 0, so 9 must be gone from memory as well as
  // absent from the file.
  EXPECT_EQ(s.account("c")->Total.Count, 0);
  EXPECT_EQ(json::write(s.store), slurp(t.file("store.json")));
}

// A save after changes writes exactly the bytes of a full encoding, from
// the kept pieces of what the change did not name and over the file the
// save before left (longer or shorter).
TEST(Store, SavesAfterChangesHoldExactlyAFullEncoding) {
  TempDir t;
  auto loaded = load(t.file("store.json"));
  Server& s = **loaded;
  // Held through all the cases and passed to each commit; the helpers above would try to lock s.mu
  // again.
  std::unique_lock lock(s.mu);
  for (const char* n : {"a", "b", "c", "d"}) (*s.store.Users)[n].Name = n;
  Response first;
  ASSERT_TRUE(s.commit(first, lock));
  struct Case {
    const char* what;
    std::function<void(Store&)> change;
    std::optional<Server::Touched> touched;  // none: anything may have changed
  };
  // Only the length matters here: it makes an account's encoding grow or shrink by a known amount.
  auto bio = [](Store& st, const char* name, std::size_t size) {
    st.Users->at(name).Profile.Bio = std::string(size, 'x');
  };
  // The cases run in order on one store and build on each other: "bb" is added in the fourth and
  // changed in the last, and "c" grows to 20000 characters before it shrinks to none, so the file
  // gets both longer and shorter.
  const std::vector<Case> cases = {
      {"one account", [&](Store& st) { bio(st, "b", 4000); }, Server::Touched{{"b"}}},
      {"several",
       [&](Store& st) {
         bio(st, "a", 10);
         bio(st, "c", 20000);
       },
       Server::Touched{{"a", "c"}}},
      {"one shorter", [&](Store& st) { bio(st, "c", 0); }, Server::Touched{{"c"}}},
      {"an added account", [](Store& st) { (*st.Users)["bb"].Name = "bb"; }, Server::Touched{}},
      {"a removed account", [](Store& st) { st.Users->erase("a"); }, Server::Touched{}},
      {"added and removed, named",
       [](Store& st) {
         st.Users->erase("d");
         (*st.Users)["e"].Name = "e";
       },
       Server::Touched{{"d", "e"}}},
      {"a list",
       [](Store& st) {
         st.Themes = std::vector<Theme>{{"t", "b", "Nord", 0}};
       },
       [] {
         // Built in a lambda called on the spot, because the flag is set by name after
         // construction and the table needs a finished value.
         Server::Touched themes;
         themes.themes = true;
         return themes;
       }()},
      {"names none", [](Store&) {}, Server::Touched{}},
      {"anything", [&](Store& st) { bio(st, "bb", 300); }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change(s.store);
    Response res;
    // An empty optional picks the commit without a hint, while an empty Touched still goes through
    // the hinted one.
    ASSERT_TRUE(c.touched ? s.commit(res, *c.touched, lock) : s.commit(res, lock));
    EXPECT_EQ(slurp(t.file("store.json")), json::write(s.store));
    EXPECT_FALSE(fs::exists(t.file("store.json.tmp")));
  }
  // The file a later start reads is the same document.
  lock.unlock();
  auto again = load(t.file("store.json"));
  ASSERT_TRUE(again);
  EXPECT_EQ(json::write((*again)->store), json::write(s.store));
}

// Commits from many threads: every change answered true is on disk, saves
// are shared, and unhinted commits in between keep the file whole.
TEST(Store, SharedCommitsOfManyWritersAllReachTheFile) {
  TempDir t;
  auto loaded = load(t.file("store.json"));
  Server& s = **loaded;
  constexpr int kWriters = 8, kEach = 25;
  {
    std::unique_lock lock(s.mu);
    // All accounts exist before the threads start, so the writers only change counts and never add
    // to the map.
    for (int w = 0; w < kWriters; ++w) (*s.store.Users)["w" + std::to_string(w)].Name = "w" + std::to_string(w);
    Response res;
    ASSERT_TRUE(s.commit(res, lock));
  }
  std::vector<std::thread> threads;
  std::atomic<int> refused = 0;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      std::string name = "w" + std::to_string(w);
      for (int i = 0; i < kEach; ++i) {
        // A new lock each round lets other writers in between rounds, while a change and its
        // commit stay under the same lock.
        std::unique_lock lock(s.mu);
        s.account(name)->Total.Count += 1;
        Response res;
        if (!s.commit(res, {{name}}, lock)) ++refused;
        // True for i = 0, 10 and 20, so each writer makes 3 of these commits without a hint.
        if (i % 10 == 0) {  // a change of anything in between
          s.account(name)->Month.Count += 1;
          if (!s.commit(res, lock)) ++refused;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(refused, 0);
  std::lock_guard lock(s.mu);
  Store on_disk;
  ASSERT_EQ(json::read(slurp(t.file("store.json")), on_disk, false), "");
  for (int w = 0; w < kWriters; ++w) {
    const auto& a = on_disk.Users->at("w" + std::to_string(w));
    EXPECT_EQ(a.Total.Count, kEach);
    // Rounds up to match the rounds above: (25 + 9) / 10 = 3.
    EXPECT_EQ(a.Month.Count, (kEach + 9) / 10);
  }
  EXPECT_EQ(slurp(t.file("store.json")), json::write(s.store));
}

// Accounts added and removed without being named, by different writers
// whose changes share saves: every save still holds exactly the store (test
// builds check each one), and a failed save takes an added account back out.
TEST(Store, SharedSavesFindAccountsAddedAndRemovedUnnamed) {
  TempDir t;
  auto loaded = load(t.file("store.json"));
  Server& s = **loaded;
  constexpr int kWriters = 8, kEach = 30;
  std::vector<std::thread> threads;
  std::atomic<int> refused = 0;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      std::string own = "w" + std::to_string(w);
      for (int i = 0; i < kEach; ++i) {
        std::unique_lock lock(s.mu);
        // In round 0 the name to remove ends in "--1" and was never added, so the erase does
        // nothing and the hint may name an absent account.
        std::string added = own + "-" + std::to_string(i), gone = own + "-" + std::to_string(i - 1);
        Response res;
        if (w % 2 == 0) {
          (*s.store.Users)[added].Name = added;
          if (!s.commit(res, Server::Touched{}, lock)) ++refused;
          s.store.Users->erase(gone);
          if (!s.commit(res, Server::Touched{}, lock)) ++refused;
        } else {  // the other half adds and removes in one change, naming both
          (*s.store.Users)[added].Name = added;
          s.store.Users->erase(gone);
          if (!s.commit(res, {{added, gone}}, lock)) ++refused;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(refused, 0);
  std::unique_lock lock(s.mu);
  // Each round adds one account and removes the one before, so each writer leaves just its last,
  // such as "w1-29": 8 in all.
  EXPECT_EQ(s.store.Users->size(), std::size_t(kWriters));
  EXPECT_EQ(slurp(t.file("store.json")), json::write(s.store));

  {
    SavesFail failing(s);
    (*s.store.Users)["late"].Name = "late";
    Response failed;
    // The hint is empty, so the rollback has to find the added account without being told its
    // name.
    EXPECT_FALSE(s.commit(failed, Server::Touched{}, lock));
    EXPECT_EQ(s.account("late"), nullptr);
  }
  // A survivor of the threaded part: a hinted commit must still work on it after the rollback.
  s.account("w1-" + std::to_string(kEach - 1))->Total.Count = 4;
  Response fine;
  EXPECT_TRUE(s.commit(fine, {{"w1-" + std::to_string(kEach - 1)}}, lock));
  EXPECT_EQ(slurp(t.file("store.json")), json::write(s.store));
}

TEST(Store, FailedSharedSaveRefusesItsChangesAndRollsBack) {
  TempDir t;
  auto loaded = load(t.file("store.json"));
  Server& s = **loaded;
  std::unique_lock lock(s.mu);
  (*s.store.Users)["a"].Name = "a";
  Response res;
  ASSERT_TRUE(s.commit(res, lock));
  s.account("a")->Total.Count = 1;
  // A hinted save succeeds before the failing one, so the rollback below must return to its count
  // of 1, not to the 0 of the first full save.
  ASSERT_TRUE(s.commit(res, {{"a"}}, lock));

  {
    SavesFail failing(s);
    s.account("a")->Total.Count = 2;
    Response failed;
    EXPECT_FALSE(s.commit(failed, {{"a"}}, lock));
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(s.account("a")->Total.Count, 1);
  }

  s.account("a")->Total.Count = 3;
  Response fine;
  EXPECT_TRUE(s.commit(fine, {{"a"}}, lock));
  EXPECT_EQ(slurp(t.file("store.json")), json::write(s.store));
}

// Each save frees the file it replaced (closed beside the answer): no
// descriptor of a replaced store is left once the server is gone.
TEST(Store, ReplacedFilesAreAllClosed) {
  TempDir t;
  // Counts this process's descriptors on files under the test directory. Linux keeps the old path
  // at the start of the link for a deleted file, so a replaced store that is still open is counted
  // too.
  auto open_in = [&] {
    int found = 0;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
      // A descriptor can be gone by the time its link is read; such entries are skipped instead of
      // throwing.
      std::error_code ec;
      auto target = fs::read_symlink(fd.path(), ec).string();
      if (!ec && target.starts_with(t.dir.string())) ++found;
    }
    return found;
  };
  {
    auto loaded = load(t.file("store.json"));
    Server& s = **loaded;
    std::unique_lock lock(s.mu);
    (*s.store.Users)["a"].Name = "a";
    for (int i = 0; i < 5; ++i) {
      s.account("a")->Total.Count = i;
      Response res;
      ASSERT_TRUE(s.commit(res, {{"a"}}, lock));
    }
  }
  // Checked after the inner block, once the lock and then the server have been destroyed.
  EXPECT_EQ(open_in(), 0);
}

TEST(StoreDeathTest, HintThatMissesAChangeStopsATestBuild) {
  TempDir t;
  auto loaded = load(t.file("store.json"));
  Server& s = **loaded;
  Response res;
  (*s.store.Users)["a"].Name = "a";
  (*s.store.Users)["b"].Name = "b";
  ASSERT_TRUE(commit(s, res));
  s.account("a")->Total.Count = 1;
  // The change is in "a" but the hint names "b". The commit runs in a child process, which must
  // die with "hint" in its error output, so the test itself goes on.
  EXPECT_DEATH(commit(s, res, {{"b"}}), "hint");
}

TEST(Sessions, BearerGate) {
  TempDir t;
  auto loaded = load(t.file("store.json"));
  Server& s = **loaded;
  (*s.store.Users)["a"].Name = "a";
  std::string tok = "0123456789abcdef0123456789abcdef0123456789abcdef";
  s.sessions.put(digest(tok), {"a", Clock::now() + std::chrono::hours(1)});
  s.sessions.put(digest("old"), {"a", Clock::now() - std::chrono::seconds(1)});
  // This session has not expired, but no account has its name, so it must be refused as well.
  s.sessions.put(digest("gone"), {"nobody", Clock::now() + std::chrono::hours(1)});
  struct Case {
    std::string header;
    bool ok;
  } cases[] = {
      {"Bearer " + tok, true},   {tok, true}, {"bearer " + tok, false}, {"Bearer" + tok, false},
      {"Bearer  " + tok, false}, {"", false}, {"Bearer old", false},    {"gone", false},
  };
  // The token passes bare or after exactly "Bearer " with one space and that capital; the digest
  // is checked only where sign-in succeeds.
  for (const auto& c : cases) {
    std::string d;
    EXPECT_EQ(s.signed_in(c.header, &d) != nullptr, c.ok) << c.header;
    if (c.ok) {
      EXPECT_EQ(d, digest(tok));
    }
  }
}

}  // namespace
}  // namespace vs
