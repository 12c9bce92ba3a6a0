/*
 * Lets one process per user and app id hold a file lock and listen on a Unix socket, while a later
 * start sends it its arguments as JSON. claim_instance decides the role and, for the first
 * process, opens the socket; connections wait in its backlog until serve_handovers puts it on the
 * GLib loop. From there on_accept makes an Incoming for each accepted peer, on_readable gathers
 * its bytes until the end of the stream, and drop releases it. One byte sent back releases the
 * waiting start.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/unix_socket.h"
#include "vl/file.h"

namespace vl::platform {
namespace {

constexpr std::size_t kMaxMessage = 64 * 1024;
constexpr int kHandoverWaitMs = 10'000;

int g_listen_fd = -1;
std::function<void(const Handover&)> g_handler;

bool send_all(int fd, std::string_view data) { return bool(write_all(fd, data, "")); }

// Second start: deliver and wait for the acknowledgement, within the limit.
void hand_over(int fd, int argc, char** argv) {
  nlohmann::json message;
  char cwd[PATH_MAX];
  message["cwd"] = getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string();
  nlohmann::json args = nlohmann::json::array();
  for (int i = 0; i < argc; ++i) args.push_back(std::string(argv[i]));
  message["args"] = args;
  const char* startup = std::getenv("DESKTOP_STARTUP_ID");
  message["startup_id"] = startup ? startup : "";
  // Arguments and paths may hold bytes that are not UTF-8; the replace handler substitutes them
  // where dump would otherwise throw.
  auto text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  timeval tv{kHandoverWaitMs / 1000, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (!send_all(fd, text)) return;
  // Ends the sending direction only: the receiver parses at end of stream, and the acknowledgement
  // can still come back.
  shutdown(fd, SHUT_WR);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHandoverWaitMs);
  for (;;) {
    // Worked out anew each round, so that interrupted polls cannot stretch the wait past the
    // deadline.
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return;
    pollfd p{fd, POLLIN, 0};
    int n = poll(&p, 1, int(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    char ack;
    ssize_t got = recv(fd, &ack, 1, 0);
    if (got < 0 && errno == EINTR) continue;
    return;
  }
}

struct Incoming {
  int fd;
  std::string data;
  // Source ids, zero while no source is attached. A callback that returns G_SOURCE_REMOVE zeroes
  // its own id before calling drop, which would otherwise remove the same source a second time.
  guint watch = 0;
  guint timer = 0;
};

void drop(Incoming* in) {
  if (in->watch) g_source_remove(in->watch);
  if (in->timer) g_source_remove(in->timer);
  close(in->fd);
  delete in;
}

gboolean on_readable(gint fd, GIOCondition, gpointer data) {
  auto* in = static_cast<Incoming*>(data);
  char buf[4096];
  ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
  if (n > 0) {
    in->data.append(buf, std::size_t(n));
    // Up to 65536 bytes are kept; with one more the peer is dropped, unparsed and without an
    // acknowledgement.
    if (in->data.size() <= kMaxMessage) return G_SOURCE_CONTINUE;
  }
  in->watch = 0;
  if (n == 0) {
    // With exceptions off, bad JSON gives a discarded value, which is not an object and so goes
    // straight to drop.
    auto message = nlohmann::json::parse(in->data, nullptr, false);
    if (message.is_object() && message.contains("args") && message["args"].is_array()) {
      Handover h;
      if (message.contains("cwd") && message["cwd"].is_string()) h.cwd = message["cwd"];
      if (message.contains("startup_id") && message["startup_id"].is_string()) h.startup_id = message["startup_id"];
      bool ok = true;
      for (const auto& a : message["args"]) {
        if (!a.is_string())
          ok = false;
        else
          h.args.push_back(a.get<std::string>());
      }
      if (ok && g_handler) g_handler(h);
      send_all(fd, "1");
    }
  }
  drop(in);
  return G_SOURCE_REMOVE;
}

gboolean on_accept(gint fd, GIOCondition, gpointer) {
  int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (c < 0) return G_SOURCE_CONTINUE;
  if (!peer_is_this_user(c)) {
    close(c);
    return G_SOURCE_CONTINUE;
  }
  auto* in = new Incoming{c, {}};
  in->watch = g_unix_fd_add(c, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable, in);
  // Limits how long a peer that never finishes its message can hold a descriptor.
  in->timer = g_timeout_add(
      kHandoverWaitMs,
      [](gpointer data) -> gboolean {
        auto* in = static_cast<Incoming*>(data);
        in->timer = 0;
        drop(in);
        return G_SOURCE_REMOVE;
      },
      in);
  return G_SOURCE_CONTINUE;
}

}  // namespace

InstanceRole claim_instance(const std::string& app_id, int argc, char** argv) {
  std::string dir = private_socket_folder(app_id);
  if (dir.empty()) return InstanceRole::unguarded;
  std::string lock_path = dir + "/instance.lock";
  std::string sock_path = dir + "/instance.sock";
  int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return InstanceRole::unguarded;
  sockaddr_un addr;
  if (!unix_address(sock_path, addr)) return InstanceRole::unguarded;
  // The kernel frees the lock when the process ends, even after a crash, but the socket file stays
  // behind and would make bind fail. Holding the lock shows that no other first instance is using
  // that file, so it can be unlinked.
  if (flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
    // First instance: the lock lives as long as the process (the descriptor is never closed).
    unlink(sock_path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Without a listening socket this process still runs as first; serve_handovers then adds no
    // source, and later starts fail to connect and run unguarded.
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd, 16) == 0) {
      g_listen_fd = fd;
    } else if (fd >= 0) {
      close(fd);
    }
    return InstanceRole::first;
  }
  close(lock_fd);
  int fd = connect_unix(sock_path, false);
  if (fd < 0) return InstanceRole::unguarded;
  hand_over(fd, argc, argv);
  close(fd);
  return InstanceRole::handed_over;
}

void serve_handovers(std::function<void(const Handover&)> handler) {
  g_handler = std::move(handler);
  if (g_listen_fd >= 0) g_unix_fd_add(g_listen_fd, G_IO_IN, on_accept, nullptr);
}

}  // namespace vl::platform
