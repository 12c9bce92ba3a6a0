/*
 * Picks and checks the places for per-user Unix sockets and connects only to peers of the same
 * user. private_socket_folder makes a folder and then verifies what is there; connect_unix joins
 * unix_address with the peer check and returns a descriptor the caller has to close.
 */
#include "platform/unix_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace vl::platform {
namespace {

const char* absolute_env(const char* var) {
  const char* v = std::getenv(var);
  return v && *v == '/' ? v : nullptr;
}

}  // namespace

std::vector<std::string> socket_folders() {
  std::vector<std::string> out;
  for (const char* var : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"})
    if (const char* v = absolute_env(var)) out.push_back(v);
  out.push_back("/tmp");
  return out;
}

std::string runtime_folder() {
  const char* v = absolute_env("XDG_RUNTIME_DIR");
  return v ? v : "";
}

std::string private_socket_folder(const std::string& name) {
  // The runtime folder belongs to one user, but temp folders may be shared, so there the user id
  // is added: name app and user 1000 give /tmp/app-1000.
  bool shared = absolute_env("XDG_RUNTIME_DIR") == nullptr;
  std::string dir = socket_folders().front() + "/" + name + (shared ? "-" + std::to_string(getuid()) : "");
  // The result is ignored because the folder may exist already; the check below decides. It uses
  // lstat, so a symbolic link fails the directory test.
  mkdir(dir.c_str(), 0700);
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0)
    return "";
  return dir;
}

bool unix_address(const std::string& path, sockaddr_un& addr) {
  // The ending zero needs a place too: with Linux's 108 bytes the longest path has 107.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool peer_is_this_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

int connect_unix(const std::string& path, bool nonblocking) {
  sockaddr_un addr;
  if (!unix_address(path, addr)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0), 0);
  if (fd < 0) return -1;
  // A busy or missing peer, or one of another user, is given up at once.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || !peer_is_this_user(fd)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace vl::platform
