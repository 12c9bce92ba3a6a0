#include "shared/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <vector>

#include "vl/hex.h"

namespace vs {
namespace {

constexpr std::size_t kIDDigits = 24;
// Audio the list does not name is moved into this folder of "shared", in a
// folder named after the day (UTC, YYYY-MM-DD) it was moved there.
constexpr const char* kUnlisted = "unlisted";
// A day's folder is removed at the first sweep this many days after that day.
constexpr int kKeepUnlistedDays = 30;

using Day = std::chrono::sys_days;

// A name this server gives an entry's audio.
bool audioName(std::string_view name) {
  if (name.size() <= kIDDigits || !vl::is_lower_hex(name.substr(0, kIDDigits), kIDDigits)) return false;
  std::string_view ext = name.substr(kIDDigits);
  return ext == ".flac" || ext == ".mp3";
}

std::string dayName(Day day) {
  const std::chrono::year_month_day d{day};
  char out[16];
  std::snprintf(out, sizeof out, "%04d-%02u-%02u", int(d.year()), unsigned(d.month()), unsigned(d.day()));
  return out;
}

// The day a folder's name gives; nothing for a name of any other form.
std::optional<Day> dayOf(std::string_view name) {
  if (name.size() != 10 || name[4] != '-' || name[7] != '-') return std::nullopt;
  auto number = [&](std::size_t at, std::size_t digits) {
    int n = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
      if (name[i] < '0' || name[i] > '9') return -1;
      n = n * 10 + (name[i] - '0');
    }
    return n;
  };
  const int y = number(0, 4), m = number(5, 2), d = number(8, 2);
  if (y < 0 || m < 0 || d < 0) return std::nullopt;
  const std::chrono::year_month_day day{std::chrono::year{y}, std::chrono::month{unsigned(m)},
                                        std::chrono::day{unsigned(d)}};
  if (!day.ok()) return std::nullopt;
  return Day{day};
}

// The folder `name` in `at`, made when missing; a link there is not followed.
int openFolder(int at, const char* name, bool make) {
  if (make && ::mkdirat(at, name, 0700) != 0 && errno != EEXIST) return -1;
  return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The names in a folder (given open; it is closed), less "." and "..".
std::vector<std::string> namesIn(int folder) {
  std::vector<std::string> names;
  DIR* d = ::fdopendir(folder);
  if (!d) {
    ::close(folder);
    return names;
  }
  while (dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(d);
  return names;
}

// Removes the day folders of "unlisted" that are past keeping: the files in
// them, then the folder, which stays when it holds anything else.
void pruneUnlisted(int unlisted, Day today) {
  const int listing = ::dup(unlisted);
  if (listing < 0) return;
  for (const std::string& name : namesIn(listing)) {
    auto day = dayOf(name);
    if (!day || today - *day <= std::chrono::days{kKeepUnlistedDays}) continue;
    const int folder = openFolder(unlisted, name.c_str(), false);
    if (folder < 0) continue;
    const int files = ::dup(folder);
    if (files >= 0) {
      for (const std::string& file : namesIn(files)) {
        struct stat st {};
        if (::fstatat(folder, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
          ::unlinkat(folder, file.c_str(), 0);
      }
    }
    ::close(folder);
    ::unlinkat(unlisted, name.c_str(), AT_REMOVEDIR);
  }
}

// Moves the files of `names` from the folder `shared` into today's folder of
// "unlisted", and removes the days past keeping.
void setAside(int shared, const std::vector<std::string>& names) {
  const Day today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  const int unlisted = openFolder(shared, kUnlisted, !names.empty());
  if (unlisted < 0) return;
  pruneUnlisted(unlisted, today);
  const int day = names.empty() ? -1 : openFolder(unlisted, dayName(today).c_str(), true);
  if (day >= 0) {
    // A file of that name moved aside earlier today came from the same
    // upload: it is kept, and this one stays where it is.
    for (const std::string& name : names) ::renameat2(shared, name.c_str(), day, name.c_str(), RENAME_NOREPLACE);
    ::close(day);
  }
  ::close(unlisted);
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
  std::vector<std::string> unlisted;
  while (dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    struct stat st {};
    if (name.starts_with("import-")) {
      ::unlinkat(dir, e->d_name, 0);
    } else if (s.from_file && audioName(name) && !sharedListsFile(s.store, name) &&
               ::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      unlisted.emplace_back(name);
    }
  }
  // Only a list read from the store tells which recordings left it: a
  // store that is missing names none and must not send them all aside.
  if (s.from_file) setAside(dir, unlisted);
  ::closedir(d);
}

}  // namespace vs
