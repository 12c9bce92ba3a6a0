/*
 * Accepts local clients and starts one relay connection for each. The bound socket's descriptor
 * moves into a RelayLoop, which alternates between arm, waiting for a client, and on_ready,
 * accepting it. Once the loop runs, its state is changed only on its strand, so start, abort and a
 * connection's finish callback post there instead of acting directly. Pending handlers keep the
 * loop alive, while connections refer to it weakly.
 */
#include "relay/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "relay/tunnel.h"

namespace vl::relay {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr int kBacklog = 128;

}  // namespace

LoopbackListener::~LoopbackListener() {
  if (fd_ >= 0) ::close(fd_);
}

// Gives up ownership: with fd_ at -1 the destructor closes nothing. The move constructor relies on
// this too, so one object at a time owns the descriptor.
int LoopbackListener::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

Result<LoopbackListener> bind_loopback_listener() {
  LoopbackListener l;
  l.fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
  if (l.fd_ < 0) return fail(std::strerror(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port is still 0 here, so the system picks one, and getsockname writes it back into addr
  // for the address text below. On failure the error text is made before l's destructor closes the
  // socket, so errno is still the one of the failed call.
  if (::bind(l.fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(l.fd_, kBacklog) != 0 ||
      ::getsockname(l.fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return fail(std::strerror(errno));
  char ip[INET_ADDRSTRLEN];
  ::inet_ntop(AF_INET, &addr.sin_addr, ip, sizeof ip);
  l.address_ = std::string(ip) + ":" + std::to_string(ntohs(addr.sin_port));
  return l;
}

class RelayLoop : public std::enable_shared_from_this<RelayLoop> {
 public:
  RelayLoop(int fd, const SessionToken& token, std::shared_ptr<RelayEnv> env)
      : strand_(asio::make_strand(relay_io())), acceptor_(strand_), token_(token), env_(std::move(env)) {
    boost::system::error_code ec;
    acceptor_.assign(tcp::v4(), fd, ec);
    // A failed assign leaves fd with us. The acceptor then stays closed, and the first arm ends
    // the loop.
    if (ec) ::close(fd);
  }

  // Separate from the constructor because shared_from_this needs a shared_ptr that already owns
  // the loop.
  void start() {
    asio::post(strand_, [self = shared_from_this()] { self->arm(); });
  }

  void abort() {
    asio::post(strand_, [self = shared_from_this()] { self->end(); });
  }

  bool ended() const { return ended_; }

 private:
  // Accepts only while fewer than 64 connections live; the rest wait in the listen queue.
  void arm() {
    // Both on_ready and a finishing connection call this, and waiting_ keeps it to one wait at a
    // time. With 64 live it returns without waiting; the next finish brings the count to 63 and
    // arms again.
    if (ended_ || waiting_ || live_.size() >= kMaxConnections) return;
    if (!acceptor_.is_open()) return end();
    waiting_ = true;
    acceptor_.async_wait(tcp::acceptor::wait_read, [self = shared_from_this()](boost::system::error_code ec) {
      self->waiting_ = false;
      self->on_ready(ec);
    });
  }

  void on_ready(boost::system::error_code ec) {
    // Closing the acceptor in end() cancels the wait, but its handler still runs and leaves here.
    if (ended_) return;
    if (ec) return end();
    // accept4 rather than Asio's accept, so the socket is close-on-exec from its first moment.
    int fd = ::accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // These mean that no client is there after all or the call was interrupted; other errors end
      // the loop.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) return arm();
      return end();
    }
    std::weak_ptr<RelayLoop> weak = weak_from_this();
    // The callback has to name a connection that does not exist yet, so it shares a slot filled in
    // after the start. It reads the slot only in a handler posted to the strand, which cannot run
    // before on_ready returns; even a connection that finishes at once finds the slot set and its
    // entry in live_.
    auto key = std::make_shared<RelayConnection*>(nullptr);
    auto conn = start_relay_connection(fd, token_, env_, [weak, key] {
      if (auto self = weak.lock())
        asio::post(self->strand_, [self, key] {
          // After end() has cleared live_, nothing is erased and the loop is not armed again.
          if (self->live_.erase(*key)) self->arm();
        });
    });
    *key = conn.get();
    live_.emplace(conn.get(), std::move(conn));
    arm();
  }

  // Closes the listener and every connection at once; nobody waits for them.
  void end() {
    if (ended_) return;
    ended_ = true;
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    for (auto& [raw, conn] : live_) abort_relay_connection(conn);
    live_.clear();
    // Wiped now because a RelayHandle may keep the ended loop in memory.
    token_.wipe();
  }

  // Declared before acceptor_, which is constructed from it.
  asio::strand<asio::io_context::executor_type> strand_;
  tcp::acceptor acceptor_;
  SessionToken token_;
  std::shared_ptr<RelayEnv> env_;
  std::unordered_map<RelayConnection*, std::shared_ptr<RelayConnection>> live_;
  bool waiting_ = false;
  // Atomic because RelayHandle reads it from outside the strand.
  std::atomic<bool> ended_ = false;
};

void RelayHandle::abort() const { loop_->abort(); }

bool RelayHandle::ended() const { return loop_->ended(); }

RelayHandle start_relay_loop(LoopbackListener listener, const SessionToken& token, std::shared_ptr<RelayEnv> env) {
  auto loop = std::make_shared<RelayLoop>(listener.release(), token, std::move(env));
  loop->start();
  return RelayHandle(std::move(loop));
}

}  // namespace vl::relay
