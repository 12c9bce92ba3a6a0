#include "vl/file.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vl {
namespace {

// Pieces are gathered up to this size before a write.
constexpr std::size_t kWriteChunk = 1u << 20;

// "op name: reason"; the reason alone for an empty name.
Error sys_error(const std::string& op, const std::string& name, int e = errno) {
  if (name.empty()) return {std::strerror(e)};
  return {op + " " + name + ": " + std::strerror(e)};
}

Result<void> sync_fd(int fd, const std::string& name) {
  if (::fsync(fd) != 0) return std::unexpected(sys_error("sync", name));
  return {};
}

// Pieces handed to one system call at most (the kernel's IOV_MAX).
constexpr std::size_t kGather = 1024;

// Writes the pieces in order, as many to a call as it takes, going on after
// short and interrupted writes. The disk starts on each call's bytes while
// the next ones are copied, so the flush that follows waits for less.
Result<void> write_gathered(int fd, std::span<const std::string_view> pieces, const std::string& name) {
  iovec vec[kGather];
  off_t at = 0;
  std::size_t next = 0, skip = 0;  // the first piece not yet written whole, and its bytes written
  while (next < pieces.size()) {
    std::size_t n = 0;
    for (std::size_t i = next; i < pieces.size() && n < kGather; ++i) {
      std::string_view p = pieces[i];
      if (i == next) p.remove_prefix(skip);
      if (p.empty()) continue;
      vec[n++] = {const_cast<char*>(p.data()), p.size()};
    }
    if (n == 0) break;
    ssize_t wrote = ::writev(fd, vec, int(n));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return std::unexpected(sys_error("write", name));
    if (wrote == 0) return fail("write " + name + ": write zero");
    ::sync_file_range(fd, at, wrote, SYNC_FILE_RANGE_WRITE);  // only a head start: the flush comes after
    at += wrote;
    auto left = std::size_t(wrote);
    while (next < pieces.size() && left >= pieces[next].size() - skip) {
      left -= pieces[next].size() - skip;
      skip = 0;
      ++next;
    }
    skip += left;
  }
  return {};
}

}  // namespace

Result<void> write_all(int fd, std::string_view bytes, const std::string& name, const std::function<bool()>& ready) {
  bool socket = true;  // until the descriptor says it is none
  while (!bytes.empty()) {
    ssize_t n = socket ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) : ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && socket && errno == ENOTSOCK) {
      socket = false;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && ready) {
      if (!ready()) return fail(name.empty() ? "timed out" : "write " + name + ": timed out");
      continue;
    }
    if (n < 0) return std::unexpected(sys_error("write", name));
    if (n == 0) return fail(name.empty() ? "write zero" : "write " + name + ": write zero");
    bytes.remove_prefix(std::size_t(n));
  }
  return {};
}

Result<void> write_new_file(const std::string& path, std::string_view bytes, unsigned mode, const std::string& name) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
  if (fd < 0) return std::unexpected(sys_error("open", name));
  Result<void> r = write_all(fd, bytes, name);
  if (r && ::fchmod(fd, mode_t(mode)) != 0)
    r = std::unexpected(sys_error("chmod", name));  // the umask may have taken bits
  if (r) r = sync_fd(fd, name);
  if (::close(fd) != 0 && r) r = std::unexpected(sys_error("close", name));
  if (!r) ::unlink(path.c_str());
  return r;
}

std::string folder_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

Result<void> sync_folder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(sys_error("open", folder));
  auto synced = sync_fd(fd, folder);
  ::close(fd);
  return synced;
}

namespace {

// A folder in the way of a replacement's own names is renamed to the first
// of these that is free: NAME.aside, NAME.aside-2, ...
constexpr int kAsideNames = 100;

// Frees the name of a replacement's own file: what is there goes (a link,
// not what it points to; a pipe; a stale or shared file), except a folder,
// which may hold someone's files and is set aside under a free name beside
// it. False when the name could not be freed.
bool clear_name(const std::string& name) {
  if (::unlink(name.c_str()) == 0 || errno == ENOENT) return true;
  if (errno != EISDIR && errno != EPERM) return false;
  for (int i = 1; i <= kAsideNames; ++i) {
    const std::string aside = name + ".aside" + (i == 1 ? "" : "-" + std::to_string(i));
    if (::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

// Makes `path` + ".tmp" for a replacement, a new empty private file: never
// what was at the name before, which is cleared first.
Result<int> open_temporary(const std::string& tmp) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(tmp.c_str(), kFlags, 0600);
  if (fd < 0 && errno == EEXIST && clear_name(tmp)) fd = ::open(tmp.c_str(), kFlags, 0600);
  if (fd < 0) return std::unexpected(sys_error("open", tmp));
  if (::fchmod(fd, 0600) != 0) {  // whatever the umask took
    auto failed = sys_error("chmod", tmp);
    ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(failed);
  }
  return fd;
}

// Opens a name without following a link or waiting on a pipe or device, and
// keeps the descriptor only for a plain file of that one name, made private
// (as every content it will hold) whatever its mode was; -1 otherwise.
int open_plain(const std::string& name, int access) {
  int fd = ::open(name.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
      ((st.st_mode & 07777) == 0600 || ::fchmod(fd, 0600) == 0))
    return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// The file a swap took out of `path`, now at `tmp`, becomes the spare when
// it is a plain file; anything else there goes.
void keep_as_spare(const std::string& tmp, const std::string& spare) {
  int fd = open_plain(tmp, O_RDONLY);
  if (fd >= 0) ::close(fd);
  if (fd < 0 || ::rename(tmp.c_str(), spare.c_str()) != 0) clear_name(tmp);
}

// After the content went to `fd` (`written`): flushes and closes it, and
// renames it over `path` with the folder flushed. With a `spare` name, the
// two names are swapped in one step instead, so that the replaced content
// keeps its blocks and becomes the spare; where the file system cannot swap,
// or there is no file yet, a plain rename does.
Result<void> finish_replacement(const std::string& path, const std::string& tmp, int fd, Result<void> written,
                                int* replaced, const std::string& spare = {}) {
  if (written) written = sync_fd(fd, tmp);
  if (::close(fd) != 0 && written) written = std::unexpected(sys_error("close", tmp));
  if (!written) {
    ::unlink(tmp.c_str());
    return written;
  }
  if (!spare.empty() && ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
    keep_as_spare(tmp, spare);
    return sync_folder(folder_of(path));
  }
  // Held open across the rename, the old file loses only its name there.
  int old = replaced ? ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    auto failed = sys_error("rename", tmp);
    ::unlink(tmp.c_str());
    if (old >= 0) ::close(old);
    return std::unexpected(failed);
  }
  if (replaced) *replaced = old;
  // The rename itself must reach the disk before the content counts as saved.
  return sync_folder(folder_of(path));
}

}  // namespace

Result<void> replace_file(const std::string& path, const Pieces& pieces, std::string& buffer, int* replaced) {
  if (replaced) *replaced = -1;
  const std::string tmp = path + ".tmp";
  auto fd = open_temporary(tmp);
  if (!fd) return std::unexpected(fd.error());
  Result<void> written;
  buffer.clear();
  buffer.reserve(kWriteChunk);
  auto flush = [&] {
    if (written) written = write_all(*fd, buffer, tmp);
    buffer.clear();
  };
  bool read = pieces([&](std::string_view piece) {
    if (!written) return;
    if (buffer.size() + piece.size() > kWriteChunk) flush();
    if (piece.size() >= kWriteChunk) {
      written = write_all(*fd, piece, tmp);
    } else {
      buffer.append(piece);
    }
  });
  flush();
  if (written && !read) written = fail("read " + tmp);
  return finish_replacement(path, tmp, *fd, std::move(written), replaced);
}

namespace {

// The spare, renamed to `tmp`, opened to be written over; -1 when there is
// none fit for it (then the caller makes a new file). The spare is ours only
// while it is a plain file of one name: anything else at either name (a
// link, a pipe, a folder) is cleared or set aside, so that saving goes on.
int take_spare(const std::string& spare, const std::string& tmp) {
  if (::rename(spare.c_str(), tmp.c_str()) != 0) {
    if (errno == ENOENT) return -1;
    // A folder at the temporary name, or one as the spare with a file at it.
    if (!clear_name(tmp) || ::rename(spare.c_str(), tmp.c_str()) != 0) return -1;
  }
  int fd = open_plain(tmp, O_WRONLY);
  // Written as any file: the flag only kept the open from waiting.
  if (fd >= 0 && ::fcntl(fd, F_SETFL, 0) == 0) return fd;
  if (fd >= 0) ::close(fd);
  clear_name(tmp);
  return -1;
}

}  // namespace

Result<void> replace_file_keeping_spare(const std::string& path, std::span<const std::string_view> pieces,
                                        int* replaced) {
  if (replaced) *replaced = -1;
  const std::string tmp = path + ".tmp", spare = path + ".spare";
  int fd = take_spare(spare, tmp);
  if (fd < 0) {
    auto made = open_temporary(tmp);
    if (!made) return std::unexpected(made.error());
    fd = *made;
  }
  Result<void> written = write_gathered(fd, pieces, tmp);
  if (written) {
    // What is left of a longer earlier content goes.
    off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (end < 0 || ::ftruncate(fd, end) != 0) written = std::unexpected(sys_error("truncate", tmp));
  }
  return finish_replacement(path, tmp, fd, std::move(written), replaced, spare);
}

Result<void> replace_file(const std::string& path, std::string_view bytes) {
  std::string buffer;
  return replace_file(
      path,
      [&](const auto& put) {
        put(bytes);
        return true;
      },
      buffer);
}

Closer::~Closer() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  for (int fd : fds_) ::close(fd);
}

void Closer::close(int fd) {
  if (fd < 0) return;
  {
    std::lock_guard lock(mu_);
    fds_.push_back(fd);
    if (!thread_.joinable())
      thread_ = std::thread([this] {
        std::unique_lock lock(mu_);
        while (true) {
          wake_.wait(lock, [&] { return stop_ || !fds_.empty(); });
          if (fds_.empty()) return;
          std::vector<int> fds;
          fds.swap(fds_);
          lock.unlock();
          for (int fd : fds) ::close(fd);
          lock.lock();
        }
      });
  }
  wake_.notify_one();
}

Result<void> sync_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(sys_error("open", path));
  auto synced = sync_fd(fd, path);
  ::close(fd);
  return synced;
}

Result<void> place_file(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(sys_error("rename", from));
  return sync_folder(folder_of(to));
}

}  // namespace vl
