#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "media/catalog_search.h"

namespace vs::tracks {

// The media kinds a track may have, in the order of Recording::files.
inline constexpr std::array<std::string_view, 4> kKinds = {"audio", "cover", "motion", "lyrics"};

// One entry of the catalogue folder.
struct Recording {
  std::string ID;
  std::string Title;
  std::string Artist;
  std::string Album;
  bool Cover = false;
  bool Motion = false;
  bool Lyrics = false;

  // Kept in memory only: the file of each kind (kKinds order) by its name
  // inside the catalogue folder, in the names of the scan that made the
  // entry; nullptr when the entry has none.
  std::array<const std::string*, kKinds.size()> files{};

  // The file of a kind, or nullptr for a kind it lacks or an unknown kind.
  const std::string* file(std::string_view kind) const;

  template <class V>
  void fields(V& v) {
    v("ID", ID);
    v("Title", Title);
    v("Artist", Artist);
    v("Album", Album);
    v("Cover", Cover);
    v("Motion", Motion);
    v("Lyrics", Lyrics);
  }
};

// A published scan result; never changed after publication, so a request may
// keep using it while newer scans replace it.
struct Scan {
  Scan() = default;
  Scan(const Scan&) = delete;
  Scan& operator=(const Scan&) = delete;
  ~Scan();

  // The catalogue folder as it was scanned (-1 when it could not be opened);
  // files are opened relative to it.
  int dir_fd = -1;
  // In a fixed order (artist, title, then ID) so that a cut list is the same
  // on every request.
  std::vector<Recording> list;
  // Positions in `list` by ID.
  std::vector<std::uint32_t> by_id;
  // Every name the folder listed; entries point into it.
  std::vector<std::string> names;
  // normal(Artist + " " + Title) of each entry of `list`, indexed.
  SearchIndex search;
  // The JSON of each entry of `list`, one after another; entry i runs from
  // wire_at[i] to wire_at[i + 1].
  std::string wire;
  std::vector<std::uint32_t> wire_at;

  const Recording* find(std::string_view id) const;
  std::string_view json(std::size_t i) const;

  // Empty again, keeping the memory for another scan.
  void clear();

  // Opens a file of this scan for reading, never through a link, so that an
  // entry swapped for a link since the scan reaches nothing. -1 on failure.
  int open(const std::string& name) const;
};

// Scans catalogue folders, one at a time, reusing the memory of an earlier
// scan once no request holds it any more and its own working lists: on a
// large folder, touching fresh memory costs more than the scan's own work.
class Scanner {
 public:
  Scanner();
  ~Scanner();
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  std::shared_ptr<const Scan> scan(const std::string& dir);

 private:
  struct Work;
  std::unique_ptr<Work> work_;
  std::vector<std::shared_ptr<Scan>> made_;  // the latest scans made, newest last
};

// Scans a catalogue folder now.
std::shared_ptr<const Scan> scan_folder(const std::string& dir);

// The catalogue folder. The first request scans it; once the list is 20 s old
// the next request starts a scan in the background and goes on with the list
// it has, which the new one replaces when that scan ends.
class Catalog {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds kRescanAfter{20};

  explicit Catalog(std::string dir, Clock clock = {});
  ~Catalog();
  Catalog(const Catalog&) = delete;
  Catalog& operator=(const Catalog&) = delete;

  const std::string& dir() const { return dir_; }

  // The current scan result. Only the very first call waits for a scan.
  std::shared_ptr<const Scan> library();

  // A scan result exists, so library() would not wait (no lock taken).
  bool ready() const { return ready_.load(std::memory_order_acquire); }

  // Waits until no background scan is running (for tests and benchmarks).
  void settle();

 private:
  void publish(std::shared_ptr<const Scan> scan);
  void rescan();  // the background scan's thread

  std::string dir_;
  Clock clock_;
  Scanner scanner_;  // used by one scan at a time: the first, then the background ones

  std::mutex first_;  // held for the first scan, so that it runs once
  std::mutex mu_;     // guards the fields below; never held during a scan
  std::condition_variable idle_;
  std::shared_ptr<const Scan> records_;
  std::chrono::steady_clock::time_point updated_{};
  bool scanning_ = false;
  std::thread worker_;
  std::atomic<bool> ready_{false};
};

}  // namespace vs::tracks
