#include "shared/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "vl/hex.h"

namespace vs {
namespace {

constexpr std::size_t kIDDigits = 24;

// A name this server gives an entry's audio.
bool audioName(std::string_view name) {
  if (name.size() <= kIDDigits || !vl::is_lower_hex(name.substr(0, kIDDigits), kIDDigits)) return false;
  std::string_view ext = name.substr(kIDDigits);
  return ext == ".flac" || ext == ".mp3";
}

}  // namespace

std::string sharedFileName(const SharedTrack& entry) {
  std::string_view id = entry.ID;
  if (id.starts_with("vl:")) id.remove_prefix(3);
  return std::string(id) + (entry.Format == "FLAC" ? ".flac" : ".mp3");
}

bool sharedListsFile(const Store& store, std::string_view name) {
  if (!store.Shared) return false;
  for (const auto& e : *store.Shared) {
    if (sharedFileName(e) == name) return true;
  }
  return false;
}

void sweepShared(Server& s) {
  std::lock_guard lock(s.mu);
  DIR* d = ::opendir((s.data_dir + "/shared").c_str());
  if (!d) return;
  const int dir = ::dirfd(d);
  while (dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    struct stat st {};
    if (name.starts_with("import-")) {
      ::unlinkat(dir, e->d_name, 0);
    } else if (audioName(name) && !sharedListsFile(s.store, name) &&
               ::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      ::unlinkat(dir, e->d_name, 0);
    }
  }
  ::closedir(d);
}

}  // namespace vs
