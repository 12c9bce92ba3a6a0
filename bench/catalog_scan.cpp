// Cost of a catalogue scan against its floor (reading the folder's names,
// sorting them and looking at each entry without following links), and of
// list searches over the scanned folder.
// Usage: vs_catalog_bench [files] [folder] [rounds]
//   (defaults: 20000, a new folder in /tmp filled by the bench, 7)
// An existing folder is scanned as it is.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "media/catalog.h"
#include "media/text.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// Processor time of this thread: on a busy machine it varies less than the
// time on the clock.
double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Audio files with covers and lyrics beside some of them; a fifth of the
// names in Cyrillic so that normalisation meets more than ASCII.
void fill(const std::string& dir, int files) {
  std::filesystem::create_directories(dir);
  std::mt19937 rng(5);
  const char* cyrillic[] = {"Кино", "Звёзды", "Ночь", "Песня", "Город"};
  int made = 0;
  for (int i = 0; made < files; ++i) {
    std::string artist = i % 5 == 0 ? std::string(cyrillic[(i / 5) % 5]) + " " + std::to_string(i % 300)
                                    : "Artist " + std::to_string(rng() % 1500);
    std::string base = artist + " - Title " + std::to_string(i) + (i % 7 == 0 ? " (Live)" : "");
    std::ofstream(dir + "/" + base + (i % 3 ? ".mp3" : ".flac")) << "x";
    ++made;
    if (i % 4 == 0 && made < files) {
      std::ofstream(dir + "/" + base + ".jpg") << "x";
      ++made;
    }
    if (i % 9 == 0 && made < files) {
      std::ofstream(dir + "/" + base + ".lrc") << "x";
      ++made;
    }
  }
}

// readdir + sort + lstat: what any scan of the folder has to do.
std::size_t floor_pass(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  std::sort(names.begin(), names.end());
  std::size_t regular = 0;
  struct stat st {};
  for (const auto& n : names)
    if (fstatat(dirfd(d), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) ++regular;
  closedir(d);
  return regular;
}

}  // namespace

int main(int argc, char** argv) {
  int files = argc > 1 ? std::atoi(argv[1]) : 20000;
  std::string dir = argc > 2 ? argv[2] : std::string();
  int rounds = argc > 3 ? std::atoi(argv[3]) : 7;
  bool made = false;
  if (dir.empty()) {
    dir = (std::filesystem::temp_directory_path() / ("vs-catalog-bench-" + std::to_string(getpid()))).string();
    made = true;
  }
  if (!std::filesystem::exists(dir)) fill(dir, files);

  // As the catalogue scans: one scanner, the latest list held meanwhile.
  vs::tracks::Scanner scanner;
  std::shared_ptr<const vs::tracks::Scan> current;
  std::vector<double> floor, scan, floor_cpu, scan_cpu;
  std::size_t entries = 0, regular = 0;
  for (int r = 0; r < rounds; ++r) {
    auto t = std::chrono::steady_clock::now();
    double c = cpu_ms();
    regular = floor_pass(dir);
    floor_cpu.push_back(cpu_ms() - c);
    floor.push_back(ms_since(t));
    t = std::chrono::steady_clock::now();
    c = cpu_ms();
    current = scanner.scan(dir);
    entries = current->list.size();
    scan_cpu.push_back(cpu_ms() - c);
    scan.push_back(ms_since(t));
  }
  double f = median(floor), s = median(scan), fc = median(floor_cpu), sc = median(scan_cpu);
  std::printf("folder: %zu regular files, %zu entries; medians of %d alternating rounds\n", regular, entries, rounds);
  std::printf("floor (readdir + sort + lstat): %.2f ms (processor %.2f ms)\n", f, fc);
  std::printf("scan: %.2f ms (processor %.2f ms): %.2fx the floor (processor %.2fx)\n", s, sc, s / f, sc / fc);

  auto result = current;
  const char* queries[] = {"artist 12", "title 1999", "кино", "live", "a", "zz", "title", "песня 4 title"};
  for (const char* q : queries) {
    std::string nq = vs::tracks::normal(q);
    int n = 2000;
    std::size_t found = 0;
    auto t = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) found = result->search.find(nq, 250).size();
    double us = ms_since(t) * 1000 / n;
    std::printf("search %-18s %3zu found  %8.2f us\n", q, found, us);
  }
  if (made) std::filesystem::remove_all(dir);
  return 0;
}
