#include "media/catalog.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <system_error>
#include <unordered_map>

#include "json/json.h"
#include "media/text.h"
#include "vl/ascii.h"
#include "vl/crypto.h"
#include "vl/text.h"

namespace vs::tracks {
namespace {

constexpr std::array<std::string_view, 7> kAudioExtensions = {".aac", ".m4a", ".mp3", ".ogg", ".wav", ".flac", ".opus"};
constexpr std::string_view kDefaultArtist = "Vellomar";
constexpr std::string_view kArtistSeparator = " - ";
constexpr std::size_t kIdBytes = 12;  // the ID's 24 hexadecimal digits
// The JSON of an entry less its artist and title, about.
constexpr std::size_t kWireBytes = 120;
// A background scan yields the processors to the requests it runs beside.
constexpr int kRescanNice = 10;
// Scans kept by the scanner: the one just published, and the one before it
// for reuse once its last request is done.
constexpr std::size_t kKeptScans = 2;

// Side-file extensions, each once; the kinds below try them by position.
constexpr std::array<std::string_view, 10> kSideExtensions = {".webp", ".jpg",  ".png",           ".jpeg", ".gif",
                                                              ".mp4",  ".webm", ".animated.webp", ".lrc",  ".txt"};
constexpr std::size_t kNone = SIZE_MAX;

struct SideKind {
  std::size_t kind;                       // position in kKinds
  std::array<std::size_t, 5> extensions;  // positions in kSideExtensions, kNone ends the list
};
constexpr std::array<SideKind, 3> kSideKinds = {{
    {1, {0, 1, 2, 3, 4}},              // cover: .webp .jpg .png .jpeg .gif
    {2, {5, 6, 4, 7, kNone}},          // motion: .mp4 .webm .gif .animated.webp
    {3, {8, 9, kNone, kNone, kNone}},  // lyrics: .lrc .txt
}};

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

// The folder's entries, sorted by name so that the scan does not depend on
// the file system's listing order.
struct Entry {
  std::string name;
  unsigned char type;  // d_type: DT_REG, DT_LNK, ..., DT_UNKNOWN where the file system does not tell
  bool operator<(const Entry& o) const { return name < o.name; }
};

void list_entries(DIR* d, std::vector<Entry>& entries) {
  while (dirent* e = readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    entries.push_back(Entry{std::string(n), e->d_type});
  }
  std::sort(entries.begin(), entries.end());
}

// Regular file, not a link or anything else: as the listing tells, else as
// the entry's metadata tells without following links.
bool regular_file(int dirfd, const Entry& e) {
  if (e.type != DT_UNKNOWN) return e.type == DT_REG;
  struct stat st {};
  if (fstatat(dirfd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISREG(st.st_mode);
}

bool audio_extension(std::string_view ext) {
  if (ext.size() < 4 || ext.size() > 5) return false;
  std::string low = vl::ascii_lower(ext);
  return std::find(kAudioExtensions.begin(), kAudioExtensions.end(), low) != kAudioExtensions.end();
}

// SHA-256 of many short texts with one fetched digest and one context.
class Digester {
 public:
  Digester() : md_(EVP_MD_fetch(nullptr, "SHA256", nullptr)), ctx_(EVP_MD_CTX_new()) {}
  ~Digester() {
    EVP_MD_CTX_free(ctx_);
    EVP_MD_free(md_);
  }
  Digester(const Digester&) = delete;
  Digester& operator=(const Digester&) = delete;

  // "vl:" and the first 24 hexadecimal digits of the digest of the name.
  std::string id_of(const std::string& name) {
    static constexpr char kDigits[] = "0123456789abcdef";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!md_ || !ctx_ || EVP_DigestInit_ex(ctx_, md_, nullptr) != 1 ||
        EVP_DigestUpdate(ctx_, name.data(), name.size()) != 1 || EVP_DigestFinal_ex(ctx_, digest, &len) != 1) {
      auto d = vl::sha256(name);
      std::copy(d.begin(), d.end(), digest);
    }
    std::string id = "vl:";
    for (std::size_t i = 0; i < kIdBytes; ++i) {
      id += kDigits[digest[i] >> 4];
      id += kDigits[digest[i] & 15];
    }
    return id;
  }

 private:
  EVP_MD* md_;
  EVP_MD_CTX* ctx_;
};

// The JSON of an entry, as json::write gives it.
void write_recording(std::string& out, const Recording& r) {
  out += "{\"ID\":";
  json::write_string(out, r.ID);
  out += ",\"Title\":";
  json::write_string(out, r.Title);
  out += ",\"Artist\":";
  json::write_string(out, r.Artist);
  out += ",\"Album\":";
  json::write_string(out, r.Album);
  out += r.Cover ? ",\"Cover\":true" : ",\"Cover\":false";
  out += r.Motion ? ",\"Motion\":true" : ",\"Motion\":false";
  out += r.Lyrics ? ",\"Lyrics\":true}" : ",\"Lyrics\":false}";
}

// Side files by their lower-cased name less a side extension: the entry
// (position in the sorted names) of each extension. Where two names lower to
// the same, the later one counts.
using SideIndex = std::unordered_map<std::string, std::array<std::size_t, kSideExtensions.size()>>;

void add_side(SideIndex& side, const std::string& lowered, std::size_t entry) {
  for (std::size_t x = 0; x < kSideExtensions.size(); ++x) {
    std::string_view ext = kSideExtensions[x];
    if (!std::string_view(lowered).ends_with(ext)) continue;
    auto [it, fresh] = side.try_emplace(lowered.substr(0, lowered.size() - ext.size()));
    if (fresh) it->second.fill(kNone);
    it->second[x] = entry;
  }
}

// Artist and title of a base name: split at the first " - ", else the
// default artist and the whole name.
std::pair<std::string_view, std::string_view> split(std::string_view base) {
  if (auto sep = base.find(kArtistSeparator); sep != std::string_view::npos)
    return {base.substr(0, sep), base.substr(sep + kArtistSeparator.size())};
  return {kDefaultArtist, base};
}

// normal(a + " " + b) from normal(a) and normal(b): the blank between them
// only separates words, and an empty side adds no word.
std::string joined(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  std::string out;
  out.reserve(a.size() + 1 + b.size());
  out += a;
  out += ' ';
  out += b;
  return out;
}

}  // namespace

const std::string* Recording::file(std::string_view kind) const {
  for (std::size_t k = 0; k < kKinds.size(); ++k)
    if (kKinds[k] == kind) return files[k];
  return nullptr;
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
  auto it = std::lower_bound(by_id.begin(), by_id.end(), id,
                             [&](std::uint32_t i, std::string_view want) { return list[i].ID < want; });
  return it == by_id.end() || list[*it].ID != id ? nullptr : &list[*it];
}

std::string_view Scan::json(std::size_t i) const {
  return std::string_view(wire).substr(wire_at[i], wire_at[i + 1] - wire_at[i]);
}

void Scan::clear() {
  if (dir_fd >= 0) ::close(dir_fd);
  dir_fd = -1;
  list.clear();
  by_id.clear();
  names.clear();
  search.clear();
  wire.clear();
  wire_at.clear();
}

// Audio files in listing order, with what the list's order needs.
struct Audio {
  std::size_t entry;
  std::string id, artist, title;  // artist and title normalised
};

struct Scanner::Work {
  std::vector<Entry> entries;
  std::vector<bool> regular;
  SideIndex side;
  std::vector<Audio> audio;
  std::vector<std::uint32_t> order;
  std::vector<std::uint32_t> index;
  Digester digester;
};

Scanner::Scanner() : work_(std::make_unique<Work>()) {}
Scanner::~Scanner() = default;

std::shared_ptr<const Scan> scan_folder(const std::string& dir) { return Scanner().scan(dir); }

std::shared_ptr<const Scan> Scanner::scan(const std::string& dir) {
  std::shared_ptr<Scan> result;
  for (auto it = made_.begin(); it != made_.end(); ++it) {
    if (it->use_count() == 1) {  // held by nothing else, and nothing else can take it
      result = std::move(*it);
      made_.erase(it);
      result->clear();
      break;
    }
  }
  if (!result) result = std::make_shared<Scan>();
  if (made_.size() >= kKeptScans) made_.erase(made_.begin());
  made_.push_back(result);

  Work& w = *work_;
  w.entries.clear();
  w.regular.clear();
  w.side.clear();
  w.audio.clear();
  w.order.clear();
  Scan& s = *result;
  s.wire_at.push_back(0);
  s.dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (s.dir_fd < 0) return result;
  int listing = ::dup(s.dir_fd);
  std::unique_ptr<DIR, DirCloser> d(listing < 0 ? nullptr : fdopendir(listing));
  if (!d) {
    if (listing >= 0) ::close(listing);
    return result;
  }
  int fd = dirfd(d.get());
  list_entries(d.get(), w.entries);
  const std::vector<Entry>& entries = w.entries;

  w.regular.resize(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    w.regular[i] = regular_file(fd, entries[i]);
    if (w.regular[i]) add_side(w.side, vl::text::lower(entries[i].name), i);
  }

  // The entries are built once the list's order is known, straight into the list.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& name = entries[i].name;
    auto dot = name.rfind('.');
    if (dot == std::string::npos || !audio_extension(std::string_view(name).substr(dot)) || !w.regular[i]) continue;
    auto [artist, title] = split(std::string_view(name).substr(0, dot));
    w.audio.push_back(Audio{i, w.digester.id_of(name), normal(artist), normal(title)});
  }

  // Names compare by their normalised form first so that letter case does
  // not scatter one artist across the list.
  w.order.resize(w.audio.size());
  std::iota(w.order.begin(), w.order.end(), 0);
  std::sort(w.order.begin(), w.order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const Audio& x = w.audio[a];
    const Audio& y = w.audio[b];
    if (int c = x.artist.compare(y.artist)) return c < 0;
    if (int c = x.title.compare(y.title)) return c < 0;
    return x.id < y.id;
  });

  s.names.reserve(entries.size());
  for (Entry& e : w.entries) s.names.push_back(std::move(e.name));
  std::size_t text_bytes = 0;
  for (const Audio& a : w.audio) text_bytes += a.artist.size() + a.title.size() + 1;
  s.wire.reserve(text_bytes + w.audio.size() * kWireBytes);
  s.search.reserve(w.audio.size(), text_bytes);
  s.list.reserve(w.audio.size());
  s.wire_at.reserve(w.audio.size() + 1);
  for (std::uint32_t i : w.order) {
    Audio& a = w.audio[i];
    const std::string& name = s.names[a.entry];
    std::string_view base = std::string_view(name).substr(0, name.rfind('.'));
    Recording& r = s.list.emplace_back();
    r.ID = std::move(a.id);
    auto [artist, title] = split(base);
    r.Artist = artist;
    r.Title = title;
    r.files[0] = &name;
    if (auto it = w.side.find(vl::text::lower(base)); it != w.side.end()) {
      for (const SideKind& k : kSideKinds) {
        for (std::size_t x : k.extensions) {
          if (x == kNone) break;
          if (std::size_t at = it->second[x]; at != kNone) {
            r.files[k.kind] = &s.names[at];
            break;
          }
        }
      }
    }
    r.Cover = r.files[1];
    r.Motion = r.files[2];
    r.Lyrics = r.files[3];
    s.search.add(joined(a.artist, a.title));
    write_recording(s.wire, r);
    s.wire_at.push_back(static_cast<std::uint32_t>(s.wire.size()));
  }
  // Two names may share an ID only if SHA-256 collides in 96 bits; the first keeps it.
  s.by_id.resize(s.list.size());
  std::iota(s.by_id.begin(), s.by_id.end(), 0);
  std::stable_sort(s.by_id.begin(), s.by_id.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return s.list[a].ID < s.list[b].ID; });
  s.search.finish(w.index);
  return result;
}

Catalog::Catalog(std::string dir, Clock clock) : dir_(std::move(dir)), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

Catalog::~Catalog() { settle(); }

void Catalog::publish(std::shared_ptr<const Scan> scan) {
  std::lock_guard lock(mu_);
  records_ = std::move(scan);
  updated_ = clock_();
  ready_.store(true, std::memory_order_release);
}

std::shared_ptr<const Scan> Catalog::library() {
  {
    std::lock_guard lock(mu_);
    if (records_) {
      if (!scanning_ && clock_() - updated_ >= kRescanAfter) {
        if (worker_.joinable()) worker_.join();  // ended: it clears scanning_ last
        try {
          worker_ = std::thread([this] { rescan(); });
          scanning_ = true;
        } catch (const std::system_error&) {
          // No thread to be had now: the list stays, a later request tries again.
        }
      }
      return records_;
    }
  }
  std::lock_guard once(first_);
  {
    std::lock_guard lock(mu_);
    if (records_) return records_;
  }
  auto scan = scanner_.scan(dir_);
  publish(scan);
  return scan;
}

void Catalog::rescan() {
  ::pthread_setname_np(::pthread_self(), "catalog-scan");
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), kRescanNice);
  try {
    publish(scanner_.scan(dir_));
  } catch (const std::exception&) {
    // Out of memory, say: the list stays until a later scan succeeds.
  }
  std::lock_guard lock(mu_);
  scanning_ = false;
  idle_.notify_all();
}

void Catalog::settle() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [&] { return !scanning_; });
  if (worker_.joinable()) worker_.join();
}

}  // namespace vs::tracks
