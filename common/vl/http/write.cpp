// Writing an answer: its head, then the body and file region, or the pieces
// of a streamed body as the handler queues them.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <boost/asio/write.hpp>
#include <boost/beast/http/status.hpp>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string_view>

#include "vl/http/body_queue.h"
#include "vl/http/connection.h"

namespace vl::http::detail {
namespace {

constexpr std::size_t kSendSlice = 4u << 20;  // file bytes sent before yielding

const char* reason(int status) {
  auto s = bhttp::obsolete_reason(bhttp::int_to_status(unsigned(status)));
  return s.data();
}

bool no_body_status(int status) { return status < 200 || status == 204 || status == 304; }

// The Date value of the current second, made once a second per thread.
std::string_view date_now() {
  thread_local std::int64_t second = -1;
  thread_local std::string text;
  std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  if (now != second) {
    text = http_date(now);
    second = now;
  }
  return text;
}

// Headers the transport writes itself, from the answer's framing.
bool framing_header(std::string_view name) {
  switch (name.size()) {
    case 4:
      return iequals(name, "Date");
    case 10:
      return iequals(name, "Connection");
    case 14:
      return iequals(name, "Content-Length");
    case 17:
      return iequals(name, "Transfer-Encoding");
  }
  return false;
}

void append_number(std::string& out, std::uint64_t n) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, end);
}

}  // namespace

void Connection::write_response() {
  enter(Phase::answering);
  const bool streamed = bool(res_.stream_);
  chunked_ = streamed && !res_.stream_length_ && req_.version >= 11;
  // An HTTP/1.0 client learns where an unannounced body ends from the close.
  if (streamed && !res_.stream_length_ && !chunked_) res_.close = true;
  bool close = res_.close || ending_ != Ending::keep;
  if (close) res_.close = true;
  const std::size_t kept = res_.kept ? res_.kept->size() : 0;
  std::uint64_t length =
      streamed ? res_.stream_length_.value_or(0) : res_.body.size() + kept + (res_.file ? res_.file->length : 0);
  head_.clear();
  head_ += "HTTP/1.1 ";
  append_number(head_, std::uint64_t(res_.status));
  head_ += ' ';
  head_ += reason(res_.status);
  head_ += "\r\n";
  for (const auto& [k, v] : res_.headers) {
    if (framing_header(k)) continue;
    // A value may not carry a line break into the head.
    if (k.find_first_of("\r\n:") != std::string::npos || v.find_first_of("\r\n") != std::string::npos) continue;
    head_ += k;
    head_ += ": ";
    head_ += v;
    head_ += "\r\n";
  }
  bool bodyless = no_body_status(res_.status);
  if (!bodyless && chunked_) {
    head_ += "Transfer-Encoding: chunked\r\n";
  } else if (!bodyless && (!streamed || res_.stream_length_)) {
    head_ += "Content-Length: ";
    append_number(head_, length);
    head_ += "\r\n";
  }
  head_ += "Date: ";
  head_ += date_now();
  head_ += "\r\n";
  if (close) head_ += "Connection: close\r\n";
  head_ += "\r\n";
  // A HEAD answer is the head a GET would get, lengths included, and nothing after it.
  bool send_body = !bodyless && !head_only_;
  if (streamed) {
    set_deadline(Clock::now() + impl_.opt.stream_stall);
    return asio::async_write(sock_, asio::buffer(head_),
                             [self = shared_from_this(), send_body](error_code ec, std::size_t) {
                               if (ec) return self->shut();
                               if (send_body) return self->start_stream();
                               self->close_stream();
                               self->finish();
                             });
  }
  std::array<asio::const_buffer, 3> bufs{asio::buffer(head_),
                                         send_body ? asio::buffer(res_.body) : asio::const_buffer(),
                                         send_body && kept ? asio::buffer(*res_.kept) : asio::const_buffer()};
  if (send_body && res_.file && res_.file->length > 0) {
    // The head goes out with the first file bytes: MSG_MORE holds it back
    // until sendfile adds them, so a small file leaves in one packet train.
    std::size_t sent = send_more(bufs);
    if (sent == SIZE_MAX) return shut();
    for (auto& b : bufs) {
      std::size_t taken = std::min(sent, b.size());
      b += taken;
      sent -= taken;
    }
    if (bufs[2].size() == 0 && bufs[1].size() == 0 && bufs[0].size() == 0) return send_file();
    cork(true);
  }
  asio::async_write(sock_, bufs, [self = shared_from_this(), send_body](error_code ec, std::size_t) {
    if (ec) return self->shut();
    if (send_body && self->res_.file && self->res_.file->length > 0) return self->send_file();
    self->finish();
  });
}

void Connection::start_stream() {
  enter(Phase::streaming);
  BodyQueue* q = res_.stream_.get();
  {
    std::lock_guard lock(q->mu);
    q->started = true;
    q->wake = [weak = weak_from_this(), ex = sock_.get_executor(), q] {
      asio::post(ex, [weak, q] {
        auto self = weak.lock();
        if (self && self->res_.stream_.get() == q) self->pump();
      });
    };
  }
  q->room.notify_all();
  pump();
}

// Sends what the handler has queued, then waits for more or ends the body.
void Connection::pump() {
  auto keep = std::move(waiting_self_);
  auto& q = *res_.stream_;
  bool ended = false, dropped = false;
  sending_.clear();
  {
    std::lock_guard lock(q.mu);
    stream_sent_ += q.sent_here;
    q.sent_here = 0;
    q.fd = -1;
    while (!q.pieces.empty()) {
      q.queued -= q.pieces.front().size();
      sending_.push_back(std::move(q.pieces.front()));
      q.pieces.pop_front();
    }
    if (sending_.empty()) {
      ended = q.ended;
      dropped = q.dropped;
      q.waiting = !ended && !dropped;
      // Until it is woken, the writer sends an announced body itself.
      if (q.waiting && res_.stream_length_) {
        q.fd = sock_.native_handle();
        q.left = *res_.stream_length_ - std::min(stream_sent_, *res_.stream_length_);
        q.moved = Clock::now();
      }
    }
  }
  if (sending_.empty()) {
    if (dropped) return shut();  // a cut body must not look whole
    if (ended) return end_stream();
    // Nothing else refers to the connection while it waits for the writer.
    waiting_self_ = shared_from_this();
    // The handler's own limits end a source that stalls; this only bounds it.
    return set_deadline(Clock::now() + impl_.opt.stream_stall);
  }
  q.room.notify_all();
  stream_bufs_.clear();
  chunk_heads_.clear();
  chunk_heads_.reserve(sending_.size());
  static const std::string kLineEnd = "\r\n";
  for (auto& piece : sending_) {
    std::size_t n = piece.size();
    if (res_.stream_length_) {
      // Never past the announced length.
      std::uint64_t left = *res_.stream_length_ - stream_sent_;
      n = std::size_t(std::min<std::uint64_t>(n, left));
    }
    if (n == 0) continue;
    stream_sent_ += n;
    if (chunked_) {
      char hex[24];
      std::snprintf(hex, sizeof hex, "%zx\r\n", n);
      chunk_heads_.emplace_back(hex);
      stream_bufs_.push_back(asio::buffer(chunk_heads_.back()));
    }
    stream_bufs_.push_back(asio::buffer(piece.data(), n));
    if (chunked_) stream_bufs_.push_back(asio::buffer(kLineEnd));
  }
  if (stream_bufs_.empty()) return pump();
  set_deadline(Clock::now() + impl_.opt.stream_stall);
  asio::async_write(
      sock_, stream_bufs_,
      [self = shared_from_this()](error_code ec, std::size_t) -> std::size_t {
        if (ec) return 0;
        // Every byte the client takes moves the stall deadline on.
        self->deadline_ = Clock::now() + self->impl_.opt.stream_stall;
        return 65536;
      },
      [self = shared_from_this()](error_code ec, std::size_t) {
        if (ec) return self->shut();
        self->sending_.clear();
        self->pump();
      });
}

void Connection::end_stream() {
  if (chunked_) {
    static const std::string kLast = "0\r\n\r\n";
    return asio::async_write(sock_, asio::buffer(kLast), [self = shared_from_this()](error_code ec, std::size_t) {
      if (ec) return self->shut();
      self->finish();
    });
  }
  if (res_.stream_length_ && stream_sent_ != *res_.stream_length_) return shut();
  finish();
}

void Connection::send_file() {
  auto& f = *res_.file;
  std::size_t sent_now = 0;
  while (file_sent_ < f.length) {
    off_t off = off_t(f.offset + file_sent_);
    std::size_t want = std::size_t(std::min<std::uint64_t>(f.length - file_sent_, 1u << 20));
    ssize_t n = ::sendfile(sock_.native_handle(), f.fd, &off, want);
    if (n > 0) {
      file_sent_ += std::uint64_t(n);
      sent_now += std::size_t(n);
      if (sent_now >= kSendSlice && file_sent_ < f.length) {
        // Let other connections on this thread have a turn.
        return asio::post(sock_.get_executor(), [self = shared_from_this()] { self->send_file(); });
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return sock_.async_wait(tcp::socket::wait_write, [self = shared_from_this()](error_code ec) {
        if (ec) return self->shut();
        self->send_file();
      });
    }
    // The file shrank or failed: the promised length cannot be kept.
    return shut();
  }
  finish();
}

// One non-blocking send flagged MSG_MORE; the bytes taken (0 when the
// socket is full), SIZE_MAX on a failed connection.
std::size_t Connection::send_more(const std::array<asio::const_buffer, 3>& bufs) {
  iovec iov[3];
  for (std::size_t i = 0; i < bufs.size(); ++i) iov[i] = {const_cast<void*>(bufs[i].data()), bufs[i].size()};
  msghdr msg{};
  msg.msg_iov = iov;
  msg.msg_iovlen = bufs.size();
  while (true) {
    ssize_t n = ::sendmsg(sock_.native_handle(), &msg, MSG_MORE | MSG_NOSIGNAL);
    if (n >= 0) return std::size_t(n);
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : SIZE_MAX;
  }
}

// Holds the head back until file bytes follow (when it could not be sent
// flagged at once), so that a small file leaves with its head.
void Connection::cork(bool on) {
  int v = on ? 1 : 0;
  ::setsockopt(sock_.native_handle(), IPPROTO_TCP, TCP_CORK, &v, sizeof v);
  corked_ = on;
}

}  // namespace vl::http::detail
