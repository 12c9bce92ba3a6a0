// The handler's side of an answer: headers, an answer given later, a body
// streamed piece by piece.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "vl/http/body_queue.h"
#include "vl/http/server.h"

namespace vl::http {

namespace {

// Sends what the socket takes now, with the queue's lock held so that the
// connection cannot close the socket meanwhile; the bytes sent (a failure
// sends none, and the connection then finds it on its own write).
std::size_t send_now(BodyQueue& q, const std::string& piece) {
  const std::size_t n = std::size_t(std::min<std::uint64_t>(piece.size(), q.left));
  std::size_t sent = 0;
  while (sent < n) {
    ssize_t r = ::send(q.fd, piece.data() + sent, n - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (r > 0) {
      sent += std::size_t(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    break;
  }
  q.left -= sent;
  q.sent_here += sent;
  if (sent > 0) q.moved = std::chrono::steady_clock::now();
  return sent;
}

}  // namespace

BodyWriter::BodyWriter(std::shared_ptr<BodyQueue> queue) : q_(std::move(queue)) {}

BodyWriter::~BodyWriter() {
  if (ended_) return;
  std::function<void()> wake;
  {
    std::lock_guard lock(q_->mu);
    q_->dropped = true;
    wake = q_->take_wake();
  }
  if (wake) wake();
}

bool BodyWriter::wanted() const {
  std::lock_guard lock(q_->mu);
  return !q_->closed;
}

bool BodyWriter::write(std::string piece) {
  std::function<void()> wake;
  {
    std::unique_lock lock(q_->mu);
    // The first piece waits for the head to go out: the writer's thread
    // gives up its processor to the connection's rather than filling the
    // queue ahead of a head that has not been sent.
    q_->room.wait(lock, [&] { return q_->closed || (q_->started && q_->queued < kStreamQueue); });
    if (q_->closed) return false;
    if (piece.empty()) return true;
    if (q_->waiting && q_->fd >= 0 && q_->pieces.empty()) {
      std::size_t sent = send_now(*q_, piece);
      // Bytes past the announced length are dropped, as the connection would.
      if (sent == piece.size() || q_->left == 0) return true;
      piece.erase(0, sent);  // the socket is full: the connection waits for room
    }
    q_->queued += piece.size();
    q_->pieces.push_back(std::move(piece));
    wake = q_->take_wake();
  }
  if (wake) wake();
  return true;
}

void BodyWriter::end() {
  if (ended_) return;
  ended_ = true;
  std::function<void()> wake;
  {
    std::lock_guard lock(q_->mu);
    q_->ended = true;
    wake = q_->take_wake();
  }
  if (wake) wake();
}

std::unique_ptr<BodyWriter> Response::stream(std::optional<std::uint64_t> length) {
  auto queue = std::make_shared<BodyQueue>();
  auto sink = std::move(sink_);
  deferred_ = true;
  if (!sink || head_only_) queue->closed = true;
  if (!sink) {
    queue->closed = true;
    return std::make_unique<BodyWriter>(queue);
  }
  Response head;
  head.status = status;
  head.headers = headers;
  head.close = close;
  head.stream_ = queue;
  head.stream_length_ = length;
  sink->deliver(std::move(head));
  return std::make_unique<BodyWriter>(queue);
}

File::~File() {
  if (fd >= 0) ::close(fd);
}

void Response::set(std::string_view name, std::string value) {
  erase(name);
  headers.emplace_back(std::string(name), std::move(value));
}

void Response::add(std::string_view name, std::string value) {
  headers.emplace_back(std::string(name), std::move(value));
}

void Response::erase(std::string_view name) {
  std::erase_if(headers, [&](const auto& h) { return iequals(h.first, name); });
}

Later Response::defer() {
  deferred_ = true;
  return Later(std::move(sink_));
}

Parked Response::park(std::chrono::steady_clock::time_point until) {
  deferred_ = true;
  auto sink = std::move(sink_);
  if (!sink) return Parked();
  return Parked(sink->park(until));
}

Later& Later::operator=(Later&& other) noexcept {
  if (this != &other) {
    abandon();
    sink_ = std::move(other.sink_);
  }
  return *this;
}

Later::~Later() { abandon(); }

void Later::abandon() {
  if (!sink_) return;
  Response r;
  r.status = 500;
  r.set("Content-Type", "text/plain; charset=utf-8");
  r.body = "500 Internal Server Error";
  send(std::move(r));
}

void Later::send(Response r) {
  auto sink = std::move(sink_);
  if (sink) sink->deliver(std::move(r));
}

}  // namespace vl::http
