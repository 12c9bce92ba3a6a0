#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vs::tracks {

// One entry of the catalogue folder.
struct Recording {
  std::string ID;
  std::string Title;
  std::string Artist;
  std::string Album;
  bool Cover = false;
  bool Motion = false;
  bool Lyrics = false;

  // Kept in memory only: media kind ("audio", "cover", "motion", "lyrics")
  // to the file's name inside the catalogue folder.
  std::map<std::string, std::string> paths;
  // normal(Artist + " " + Title), what the list search looks in.
  std::string search;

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
// keep using it after the catalogue lock is released.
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
  std::unordered_map<std::string, std::size_t> by_id;

  const Recording* find(std::string_view id) const;

  // Opens a file of this scan for reading, never through a link, so that an
  // entry swapped for a link since the scan reaches nothing. -1 on failure.
  int open(const std::string& name) const;
};

// The catalogue folder: scanned on demand, again when the last scan is 20 s old.
class Catalog {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds kRescanAfter{20};

  explicit Catalog(std::string dir, Clock clock = {});

  const std::string& dir() const { return dir_; }

  // The current scan result, scanning again when it is missing or stale.
  std::shared_ptr<const Scan> library();

  // A scan result exists and library() would not scan now (no lock taken).
  bool fresh() const;

 private:
  std::shared_ptr<const Scan> scan() const;

  std::mutex mu_;  // held for a whole scan
  std::string dir_;
  Clock clock_;
  std::chrono::steady_clock::time_point updated_{};
  // updated_ for fresh(), readable without the lock; 0 until the first scan.
  std::atomic<std::chrono::steady_clock::rep> published_{0};
  std::shared_ptr<const Scan> records_;
};

// The media kinds a track may have.
bool known_kind(std::string_view kind);

}  // namespace vs::tracks
