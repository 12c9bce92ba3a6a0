// Cost of saving the store: reading it at start, encoding it whole, and a
// commit that names the one account it touched (a listen) against a full one.
// Usage: vs_store_bench [accounts] [folder]   (defaults: 1000, a folder in /tmp)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "json/json.h"
#include "store/server.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// About the size of an account with 500 liked tracks.
vs::Account typical(const std::string& name, int n) {
  // Likes and Tracks hold nothing until emplace() gives each a container, so both calls must
  // precede the push_backs. Ids start at n * 1000 and an account uses 500 of them, so accounts
  // share none: account 7 gets dz:7000 to dz:7499.
  vs::Account a;
  a.Name = name;
  a.StorageID = "account-" + std::string(48, 'a');
  a.Library.Likes.emplace();
  a.Library.Tracks.emplace();
  for (int i = 0; i < 500; ++i) {
    std::string id = "dz:" + std::to_string(n * 1000 + i);
    a.Library.Likes->push_back(id);
    a.Library.Tracks->push_back({id, "Track title number " + std::to_string(i), "Some <Artist> & Co", "An album"});
  }
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  int accounts = argc > 1 ? std::atoi(argv[1]) : 1000;
  std::string dir = argc > 2 ? argv[2] : std::string();
  if (dir.empty()) {
    // A writable array, since mkdtemp replaces the X's in place with the name it made.
    char tmpl[] = "/tmp/vs-store-bench-XXXXXX";
    dir = ::mkdtemp(tmpl);
  }
  std::filesystem::create_directories(dir);
  auto loaded = vs::load(dir + "/store.json");
  if (!loaded) return 1;
  // A reference into what `loaded` owns, so `loaded` has to outlive every use of s.
  vs::Server& s = **loaded;
  std::unique_lock lock(s.mu);
  for (int i = 0; i < accounts; ++i) {
    std::string name = "user" + std::to_string(i);
    (*s.store.Users)[name] = typical(name, i);
  }
  vs::Response res;
  auto t = std::chrono::steady_clock::now();
  // Timed apart from the rounds below because it is the commit that follows the insertion of all
  // the accounts.
  s.commit(res, lock);
  double first = ms_since(t);
  // Kept as the reference text: it gives the document's size, feeds the read and is compared with
  // the second encoding at the end.
  std::string text = vs::json::write(s.store);

  t = std::chrono::steady_clock::now();
  vs::Store back;
  auto err = vs::json::read(text, back, false);
  double read_ms = ms_since(t);
  t = std::chrono::steady_clock::now();
  std::string again = vs::json::write(back);
  double write_ms = ms_since(t);

  const int rounds = 10;
  t = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    // Changes the count before each commit, so that every round has something new to save.
    s.account("user7")->Total.Count++;
    s.commit(res, lock);
  }
  double full = ms_since(t) / rounds;
  t = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    s.account("user7")->Total.Count++;
    // The same change as in the loop above, but the commit is told that only user7 was touched;
    // the two means differ by that hint alone.
    s.commit(res, {{"user7"}}, lock);
  }
  double hinted = ms_since(t) / rounds;

  std::printf("accounts %d, document %.1f MB%s\n", accounts, double(text.size()) / 1e6,
              err.empty() ? "" : " (read failed)");
  std::printf("read %.1f ms, encode whole %.1f ms, first save %.1f ms\n", read_ms, write_ms, first);
  // A ratio above 1 means the hint pays: 20 ms whole against 4 ms named prints 5.00.
  std::printf("commit: whole %.1f ms, one account named %.1f ms (ratio %.2f)\n", full, hinted, full / hinted);
  // The figures again, for bench/before_after.py.
  std::printf("RESULT {\"read_ms\": %.3f, \"encode_ms\": %.3f, \"commit_whole_ms\": %.3f, \"commit_named_ms\": %.3f}\n",
              read_ms, write_ms, full, hinted);
  // A folder given on the command line stays.
  if (argc <= 2) std::filesystem::remove_all(dir);
  // Status 2 means that reading the text and encoding it again did not reproduce it byte for byte;
  // 1 is a failed load.
  return again == text ? 0 : 2;
}
