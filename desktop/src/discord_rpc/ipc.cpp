#include "ipc.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>

#include "vl/settings.h"

namespace vl::discord {
namespace {

// Each step with the presence peer waits at most this long; the window never waits longer.
constexpr int kStepTimeoutMs = 1000;
constexpr int kNames = 10;

// Where the chat app puts its sockets: the runtime folder, then the temp folders.
std::vector<std::string> socket_folders() {
  std::vector<std::string> out;
  for (const char* var : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"})
    if (const char* v = std::getenv(var); v && *v == '/') out.push_back(v);
  out.push_back("/tmp");
  return out;
}

bool wait_for(int fd, short events) {
  pollfd p{fd, events, 0};
  for (;;) {
    int n = poll(&p, 1, kStepTimeoutMs);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 && (p.revents & (events | POLLHUP | POLLERR));
  }
}

int open_socket(const std::string& path) {
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) return -1;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // A busy or missing peer is skipped at once.
    close(fd);
    return -1;
  }
  // Only a peer running as this user may see what is playing.
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
    close(fd);
    return -1;
  }
  return fd;
}

Result<void> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_for(fd, POLLOUT)) return fail("timed out");
      continue;
    }
    if (n <= 0) return fail(n == 0 ? "write zero" : std::strerror(errno));
    data.remove_prefix(std::size_t(n));
  }
  return {};
}

Result<void> read_exact(int fd, char* out, std::size_t n) {
  while (n > 0) {
    ssize_t got = recv(fd, out, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_for(fd, POLLIN)) return fail("timed out");
      continue;
    }
    if (got < 0) return fail(std::strerror(errno));
    if (got == 0) return fail("failed to fill whole buffer");
    out += got;
    n -= std::size_t(got);
  }
  return {};
}

}  // namespace

std::string handshake_payload(const std::string& client_id) {
  return nlohmann::json{{"v", 1}, {"client_id", client_id}}.dump();
}

Result<void> write_frame(int fd, std::uint32_t opcode, std::string_view payload) {
  char head[8];
  std::uint32_t len = std::uint32_t(payload.size());
  for (int i = 0; i < 4; ++i) {
    head[i] = char((opcode >> (8 * i)) & 0xff);
    head[4 + i] = char((len >> (8 * i)) & 0xff);
  }
  if (auto r = write_all(fd, std::string_view(head, 8)); !r) return r;
  return write_all(fd, payload);
}

Result<std::string> read_frame(int fd) {
  unsigned char head[8];
  if (auto r = read_exact(fd, reinterpret_cast<char*>(head), 8); !r) return std::unexpected(r.error());
  std::uint32_t len = head[4] | (head[5] << 8) | (head[6] << 16) | (std::uint32_t(head[7]) << 24);
  if (len > kMaxFrame) return fail("frame too large");
  std::string payload(len, '\0');
  if (auto r = read_exact(fd, payload.data(), len); !r) return std::unexpected(r.error());
  return payload;
}

int connect_ipc() {
  auto folders = socket_folders();
  std::string hello = handshake_payload(settings::discord_app_id());
  for (int n = 0; n < kNames; ++n) {
    for (const auto& folder : folders) {
      int fd = open_socket(folder + "/discord-ipc-" + std::to_string(n));
      if (fd < 0) continue;
      if (write_frame(fd, kOpHandshake, hello) && read_frame(fd)) return fd;
      close(fd);
      break;  // this name answered badly: go on with the next name
    }
  }
  return -1;
}

}  // namespace vl::discord
