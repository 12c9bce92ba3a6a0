#include "discord_rpc/ipc.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/unix_socket.h"
#include "vl/file.h"
#include "vl/settings.h"

namespace vl::discord {
namespace {

// Each step with the presence peer waits at most this long; the window never waits longer.
constexpr int kStepTimeoutMs = 1000;
constexpr int kNames = 10;
// A chat app in a Flatpak or Snap sandbox serves its socket from a folder of
// its own under the runtime folder; these are tried after the runtime folder.
constexpr std::string_view kSandboxFolders[] = {
    "app/com.discordapp.Discord",
    "app/com.discordapp.DiscordCanary",
    "snap.discord",
    "snap.discord-canary",
};

// The folders tried for each socket name, in order: the runtime folder, its
// sandbox sub-folders, then the temp folders.
std::vector<std::string> ipc_folders() {
  const std::string runtime = platform::runtime_folder();
  std::vector<std::string> out;
  for (auto& folder : platform::socket_folders()) {
    out.push_back(folder);
    if (!runtime.empty() && folder == runtime)
      for (auto sub : kSandboxFolders) out.push_back(runtime + "/" + std::string(sub));
  }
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

// The whole of data, each stall waited out within the step limit.
Result<void> send_all(int fd, std::string_view data) {
  return write_all(fd, data, "", [fd] { return wait_for(fd, POLLOUT); });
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
  auto head = frame_head(opcode, std::uint32_t(payload.size()));
  if (auto r = send_all(fd, std::string_view(head.data(), head.size())); !r) return r;
  return send_all(fd, payload);
}

Result<std::string> read_frame(int fd) {
  FrameReader reader;
  char buf[4096];
  while (std::size_t n = std::min(reader.wanted(), sizeof buf)) {
    if (auto r = read_exact(fd, buf, n); !r) return std::unexpected(r.error());
    reader.feed(std::string_view(buf, n));
  }
  if (reader.too_large()) return fail("frame too large");
  return reader.payload();
}

int connect_ipc() {
  auto folders = ipc_folders();
  std::string hello = handshake_payload(settings::discord_app_id());
  for (int n = 0; n < kNames; ++n) {
    for (const auto& folder : folders) {
      // Only a peer running as this user may see what is playing.
      int fd = platform::connect_unix(folder + "/discord-ipc-" + std::to_string(n), true);
      if (fd < 0) continue;
      if (write_frame(fd, kOpHandshake, hello) && read_frame(fd)) return fd;
      close(fd);
      break;  // this name answered badly: go on with the next name
    }
  }
  return -1;
}

}  // namespace vl::discord
