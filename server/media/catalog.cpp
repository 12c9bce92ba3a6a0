#include "media/catalog.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "media/text.h"
#include "text/text.h"
#include "vl/crypto.h"

namespace vs::tracks {
namespace {

constexpr std::array<std::string_view, 7> kAudioExtensions = {".aac", ".m4a", ".mp3", ".ogg",
                                                              ".wav", ".flac", ".opus"};
constexpr std::string_view kDefaultArtist = "Vellomar";
constexpr std::string_view kArtistSeparator = " - ";
constexpr std::size_t kIdDigits = 24;

struct SideKind {
  std::string_view kind;
  std::array<std::string_view, 5> extensions;  // empty entries end the list
};
constexpr std::array<SideKind, 3> kSideKinds = {{
    {"cover", {".webp", ".jpg", ".png", ".jpeg", ".gif"}},
    {"motion", {".mp4", ".webm", ".gif", ".animated.webp", ""}},
    {"lyrics", {".lrc", ".txt", "", "", ""}},
}};

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

// Names of the folder's entries, sorted so that the scan does not depend on
// the file system's listing order. An unreadable folder lists nothing.
std::vector<std::string> list_names(DIR* d) {
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    names.emplace_back(n);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Regular file, not a link or anything else, looked at without following links.
bool regular_file(int dirfd, const std::string& name) {
  struct stat st {};
  if (fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISREG(st.st_mode);
}

bool audio_extension(const std::string& ext) {
  return std::find(kAudioExtensions.begin(), kAudioExtensions.end(), ext) != kAudioExtensions.end();
}

}  // namespace

bool known_kind(std::string_view kind) {
  return kind == "audio" || kind == "cover" || kind == "motion" || kind == "lyrics";
}

Scan::~Scan() {
  if (dir_fd >= 0) ::close(dir_fd);
}

int Scan::open(const std::string& name) const {
  if (dir_fd < 0) return -1;
  // Non-blocking so that a FIFO swapped in cannot hang the open (file
  // delivery then refuses it); reading a regular file ignores the flag.
  return ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
}

const Recording* Scan::find(std::string_view id) const {
  auto it = by_id.find(std::string(id));
  return it == by_id.end() ? nullptr : &list[it->second];
}

Catalog::Catalog(std::string dir, Clock clock) : dir_(std::move(dir)), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

std::shared_ptr<const Scan> Catalog::library() {
  std::lock_guard lock(mu_);
  auto now = clock_();
  if (records_ && now - updated_ < kRescanAfter) return records_;
  records_ = scan();
  updated_ = clock_();
  published_.store(std::max<std::chrono::steady_clock::rep>(1, updated_.time_since_epoch().count()));
  return records_;
}

bool Catalog::fresh() const {
  auto at = published_.load();
  if (at == 0) return false;
  auto updated = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(at));
  return clock_() - updated < kRescanAfter;
}

std::shared_ptr<const Scan> Catalog::scan() const {
  auto result = std::make_shared<Scan>();
  result->dir_fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (result->dir_fd < 0) return result;
  int listing = ::dup(result->dir_fd);
  std::unique_ptr<DIR, DirCloser> d(listing < 0 ? nullptr : fdopendir(listing));
  if (!d) {
    if (listing >= 0) ::close(listing);
    return result;
  }
  int fd = dirfd(d.get());
  std::vector<std::string> names = list_names(d.get());

  // Lower-cased name → name, for side files matched without regard to case.
  std::unordered_map<std::string, std::string> side;
  std::vector<bool> regular(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    regular[i] = regular_file(fd, names[i]);
    if (regular[i]) side[text::lower(names[i])] = names[i];
  }

  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    auto dot = name.rfind('.');
    if (dot == std::string::npos) continue;
    if (!audio_extension(text::lower(name.substr(dot)))) continue;
    if (!regular[i]) continue;

    Recording r;
    std::string base = name.substr(0, dot);
    r.ID = "vl:" + vl::sha256_hex(name).substr(0, kIdDigits);
    if (auto sep = base.find(kArtistSeparator); sep != std::string::npos) {
      r.Artist = base.substr(0, sep);
      r.Title = base.substr(sep + kArtistSeparator.size());
    } else {
      r.Artist = kDefaultArtist;
      r.Title = base;
    }
    r.paths["audio"] = name;
    std::string low = text::lower(base);
    for (const SideKind& k : kSideKinds) {
      for (std::string_view ext : k.extensions) {
        if (ext.empty()) break;
        if (auto it = side.find(low + std::string(ext)); it != side.end()) {
          r.paths[std::string(k.kind)] = it->second;
          break;
        }
      }
    }
    r.Cover = r.paths.contains("cover");
    r.Motion = r.paths.contains("motion");
    r.Lyrics = r.paths.contains("lyrics");
    r.search = normal(r.Artist + " " + r.Title);
    result->list.push_back(std::move(r));
  }

  // Sort keys are computed once; names compare by their normalised form first
  // so that letter case does not scatter one artist across the list.
  struct Key {
    std::string artist, title;
  };
  std::vector<std::pair<Key, Recording>> keyed;
  keyed.reserve(result->list.size());
  for (auto& r : result->list) keyed.push_back({{normal(r.Artist), normal(r.Title)}, std::move(r)});
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first.artist != b.first.artist) return a.first.artist < b.first.artist;
    if (a.first.title != b.first.title) return a.first.title < b.first.title;
    return a.second.ID < b.second.ID;
  });
  result->list.clear();
  for (auto& [k, r] : keyed) result->list.push_back(std::move(r));
  // Two names may share an ID only if SHA-256 collides in 96 bits; keep the first.
  for (std::size_t i = 0; i < result->list.size(); ++i) result->by_id.emplace(result->list[i].ID, i);
  return result;
}

}  // namespace vs::tracks
