#include "vl/http/connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <utility>

#include "vl/file.h"
#include "vl/http/body_queue.h"
#include "vl/http/feed.h"
#include "vl/http/framing.h"

namespace vl::http::detail {
namespace {

constexpr std::size_t kChunk = 64 * 1024;  // body bytes taken per read
// Reading what a refused client still sends, so that it sees the answer:
// while bytes keep coming within the pause, up to the limit in all.
constexpr std::chrono::seconds kDrainPause{5};
constexpr std::chrono::seconds kDrainLimit{30};

}  // namespace

Connection::Connection(Listener::Impl& impl, Listener::Impl::Worker& worker, tcp::socket socket)
    : impl_(impl), worker_(worker), sock_(std::move(socket)), timer_(sock_.get_executor()) {
  ++impl_.connections;
}

Connection::~Connection() {
  close_stream();
  enter(Phase::closed);
  release_memory();
  --impl_.connections;
}

void Connection::start() {
  error_code ec;
  auto ep = sock_.remote_endpoint(ec);
  if (!ec) remote_ = ep.address().to_string();
  sock_.set_option(tcp::no_delay(true), ec);
  sock_.native_non_blocking(true, ec);
  // A new connection gets the read time for its first request; only a
  // kept-alive one may wait the longer idle time for its next.
  set_deadline(Clock::now() + impl_.opt.read);
  next_request();
}

// Closes the connection when it is still waiting for its next request
// (the listener needs its slot).
void Connection::evict() {
  if (phase_ == Phase::idle) shut();
}

// The phase's deadline is kept here; the timer is moved only when the
// deadline comes earlier than it is set for. A timer that fires before the
// deadline is set again for the rest, which costs less than moving it at
// every phase of every request.
void Connection::set_deadline(Clock::time_point at) {
  deadline_ = at;
  if (armed_ && armed_at_ <= at) return;
  arm(at);
}

void Connection::arm(Clock::time_point at) {
  armed_ = true;
  armed_at_ = at;
  timer_.expires_at(at);
  timer_.async_wait([weak = weak_from_this()](error_code ec) {
    if (ec) return;
    if (auto self = weak.lock()) self->on_timer();
  });
}

void Connection::on_timer() {
  armed_ = false;
  const auto now = Clock::now();
  if (waiting_ != 0 && now >= park_until_) end_park();
  if (phase_ == Phase::streaming && waiting_self_) {
    // The writer may have sent by itself since the connection began to wait.
    std::lock_guard lock(res_.stream_->mu);
    deadline_ = std::max(deadline_, res_.stream_->moved + impl_.opt.stream_stall);
  }
  if (now < deadline_) return arm(waiting_ != 0 ? std::min(deadline_, park_until_) : deadline_);
  enter(Phase::closed);
  close_stream();
  error_code ignored;
  sock_.shutdown(tcp::socket::shutdown_both, ignored);
  sock_.close(ignored);
  if (gone_) gone_->store(true);
  end_park();
}

void Connection::close_stream() {
  if (res_.stream_) res_.stream_->close();
  waiting_self_.reset();  // callers hold their own reference
}

void Connection::shut() {
  enter(Phase::closed);
  close_stream();
  error_code ignored;
  armed_ = false;
  timer_.cancel();
  sock_.shutdown(tcp::socket::shutdown_both, ignored);
  sock_.close(ignored);
  if (gone_) gone_->store(true);
  end_park();
}

char* Connection::chunk() {
  if (!chunk_) chunk_.reset(new char[kChunk]);
  return chunk_.get();
}

// An idle connection is in its thread's idle list, where the listener finds
// the longest-idle one when it needs a slot; no other is.
void Connection::enter(Phase next) {
  if (next == phase_) return;
  if (phase_ == Phase::idle || next == Phase::idle) {
    std::lock_guard lock(worker_.idle_mu);
    if (next == Phase::idle)
      idle_at_ = worker_.idle.insert(worker_.idle.end(), IdleEntry{Clock::now(), weak_from_this()});
    else
      worker_.idle.erase(idle_at_);
  }
  phase_ = next;
}

void Connection::release_memory() {
  if (memory_ > 0) impl_.body_memory -= memory_;
  memory_ = 0;
}

void Connection::next_request() {
  ++request_no_;
  req_ = Request{};
  res_ = Response{};
  policy_ = BodyPolicy{};
  parser_.reset();
  chunk_.reset();
  ending_ = Ending::keep;
  head_only_ = false;
  blank_skipped_ = false;
  readable_ = false;
  body_bytes_ = 0;
  file_sent_ = 0;
  chunked_ = false;
  stream_sent_ = 0;
  sending_.clear();
  gone_.reset();
  release_memory();
  const bool fresh = phase_ == Phase::opening;
  if (buf_.size() > 0) return read_head(true);
  // Waiting costs no buffer: bytes are read once they are there.
  buf_.shrink_to_fit();
  if (!fresh) {
    set_deadline(Clock::now() + impl_.opt.idle);
    enter(Phase::idle);
  }
  sock_.async_wait(tcp::socket::wait_read, [self = shared_from_this(), fresh](error_code ec) {
    if (ec) return self->shut();
    self->readable_ = true;
    self->read_head(!fresh);
  });
}

// restart: the request begins now (else it began when the connection opened).
void Connection::read_head(bool restart) {
  enter(Phase::head);
  if (restart) set_deadline(Clock::now() + impl_.opt.read);
  parser_.emplace();
  parser_->header_limit(impl_.opt.header_limit);
  parser_->body_limit(boost::none);
  parse(true);
}

// Hands the buffered bytes to the parser and reads more while it needs
// them, until the head is complete (head) or the body buffer is full or the
// message done (body).
void Connection::parse(bool head) {
  while (true) {
    if (head && !blank_skipped_ && !parser_->got_some() && buf_.size() > 0) {
      // One empty line before the request line is ignored.
      auto* p = static_cast<const char*>(buf_.data().data());
      if (p[0] == '\n') {
        buf_.consume(1);
        blank_skipped_ = true;
      } else if (p[0] == '\r') {
        if (buf_.size() < 2) return read_more(head);
        if (p[1] == '\n') {
          buf_.consume(2);
          blank_skipped_ = true;
        }
      }
      if (buf_.size() == 0) return read_more(head);
    }
    if (buf_.size() == 0) return read_more(head);
    error_code ec;
    std::size_t used = 0;
    try {
      used = feed(*parser_, buf_.data(), ec);
    } catch (...) {
      return answer_error(400, "400 Bad Request");
    }
    buf_.consume(used);
    if (ec == bhttp::error::need_more) return read_more(head);
    if (ec == bhttp::error::need_buffer) return head ? on_head({}) : on_body({});
    if (ec) return head ? on_head(ec) : on_body(ec);
    if (head ? parser_->is_header_done() : parser_->is_done()) return head ? on_head({}) : on_body({});
    // Body bytes are taken as they come, a chunk at a time.
    if (!head && parser_->get().body().size < kChunk) return on_body({});
    if (used == 0) return read_more(head);
  }
}

void Connection::read_more(bool head) {
  std::size_t want = head ? 8192 : kChunk;
  if (std::exchange(readable_, false)) {
    // Woken for these bytes: read them at once rather than through another
    // turn of the reactor.
    auto into = buf_.prepare(want);
    ssize_t n = ::recv(sock_.native_handle(), into.data(), into.size(), MSG_DONTWAIT);
    if (n > 0) {
      buf_.commit(std::size_t(n));
      return parse(head);
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return shut();
  }
  sock_.async_read_some(buf_.prepare(want), [self = shared_from_this(), head](error_code ec, std::size_t n) {
    if (ec) return self->shut();
    self->buf_.commit(n);
    self->parse(head);
  });
}

void Connection::on_head(error_code ec) {
  if (ec) {
    if (ec == bhttp::error::header_limit) return answer_error(431, "431 Request Header Fields Too Large");
    return answer_error(400, "400 Bad Request");
  }
  write_deadline_ = Clock::now() + impl_.opt.write;
  auto& msg = parser_->get();
  req_.method = std::string(msg.method_string());
  req_.target = std::string(msg.target());
  req_.version = msg.version();
  for (const auto& f : msg) req_.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
  req_.remote = remote_;
  req_.has_body = !parser_->is_done();
  head_only_ = req_.method == "HEAD";
  if (!msg.keep_alive()) ending_ = Ending::close;
  if (req_.method.empty() || req_.target.empty()) return answer_error(400, "400 Bad Request");
  if (!framing_ok()) return;

  enter(Phase::policy);

  if (impl_.handler.note) {
    try {
      req_.note = impl_.handler.note(req_);
    } catch (...) {
      req_.note.reset();
    }
  }
  quick_ = impl_.handler.quick && impl_.handler.quick(req_);
  if (!impl_.handler.policy) return on_policy(BodyPolicy{});
  read_deadline_ = deadline_;
  if (quick_ || (impl_.handler.quick_policy && impl_.handler.quick_policy(req_))) return on_policy(run_policy());
  // A head that waits for a free handler thread is not a slow client: the
  // read time resumes only if a body is to be read.
  set_deadline(write_deadline_);
  impl_.pool->post([self = shared_from_this()] {
    BodyPolicy p = self->run_policy();
    asio::post(self->sock_.get_executor(), [self, p = std::move(p)]() mutable { self->on_policy(std::move(p)); });
  });
}

// Where the body ends must be beyond doubt, or what follows it could be
// read as another request.
bool Connection::framing_ok() {
  switch (check_framing(req_.version, req_.headers)) {
    case Framing::ok:
      return true;
    case Framing::unknown_coding:
      answer_error(501, "501 Not Implemented");
      return false;
    case Framing::bad:
      break;
  }
  answer_error(400, "400 Bad Request");
  return false;
}

BodyPolicy Connection::run_policy() {
  try {
    return impl_.handler.policy(req_);
  } catch (...) {
    return BodyPolicy{};
  }
}

// Runs the handler; nothing when it deferred its answer. With `declined`,
// runs its try_handle form instead, which may decline (nothing, and
// *declined set).
std::optional<Response> Connection::run_handler(bool* declined) {
  auto sink = std::make_shared<Sink>(shared_from_this());
  Response r;
  r.sink_ = sink;
  r.head_only_ = head_only_;
  bool failed = false;
  try {
    if (!declined) {
      impl_.handler.handle(req_, r);
    } else if (!impl_.handler.try_handle(req_, r)) {
      *declined = true;
      return std::nullopt;
    }
  } catch (...) {
    failed = true;
  }
  if (sink->park_no != 0) {
    // The request may run again only once this run is over.
    asio::post(sock_.get_executor(),
               [self = shared_from_this(), no = sink->park_no, until = sink->park_until] { self->parked(no, until); });
    return std::nullopt;
  }
  if (r.deferred()) return std::nullopt;  // the Later or the writer answers
  if (failed) {
    r = Response{};
    r.status = 500;
    r.set("Content-Type", "text/plain; charset=utf-8");
    r.body = "500 Internal Server Error";
  }
  r.sink_.reset();
  return r;
}

void Connection::on_policy(BodyPolicy p) {
  policy_ = std::move(p);
  req_.held = policy_.held;
  if (policy_.answer) {
    res_ = std::move(*policy_.answer);
    policy_.answer.reset();
    res_.close = true;
    ending_ = parser_->is_done() ? Ending::close : Ending::drain;
    set_deadline(write_deadline_);
    return write_response();
  }
  if (parser_->is_done()) return dispatch();
  set_deadline(read_deadline_);
  auto length = parser_->content_length();
  if (length && *length > policy_.limit) {
    // Refuse without reading what cannot be kept; the rest is drained after the answer.
    req_.body_too_large = true;
    ending_ = Ending::drain;
    return dispatch();
  }
  if (policy_.spool_fd < 0) {
    // Bodies in memory share one budget; past it a request is refused unread.
    std::uint64_t want = length ? *length : policy_.limit;
    if (impl_.body_memory.fetch_add(want) + want > impl_.opt.body_memory) {
      impl_.body_memory -= want;
      return answer_error(503, "503 Service Unavailable");
    }
    memory_ = want;
    if (length) req_.body.reserve(std::size_t(*length));
  }
  if (policy_.deadline.count() > 0) {
    set_deadline(Clock::now() + policy_.deadline);
  }
  auto expect = req_.header("Expect");
  if (req_.version >= 11 && iequals(expect, "100-continue")) {
    static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    return asio::async_write(sock_, asio::buffer(kContinue), [self = shared_from_this()](error_code ec, std::size_t) {
      if (ec) return self->shut();
      self->read_body();
    });
  }
  read_body();
}

void Connection::read_body() {
  enter(Phase::body);
  auto& body = parser_->get().body();
  body.data = chunk();
  body.size = kChunk;
  body.more = true;
  parse(false);
}

void Connection::on_body(error_code ec) {
  if (ec) return answer_error(400, "400 Bad Request");
  std::size_t got = kChunk - parser_->get().body().size;
  if (got > 0) {
    if (body_bytes_ + got > policy_.limit) {
      req_.body_too_large = true;
      if (!parser_->is_done()) ending_ = Ending::drain;
      return dispatch();
    }
    body_bytes_ += got;
    if (policy_.spool_fd >= 0) {
      if (!vl::write_all(policy_.spool_fd, std::string_view(chunk_.get(), got), "request body")) {
        // A full disk: the route answers in its own words; the rest is drained.
        req_.body_unsaved = true;
        if (!parser_->is_done()) ending_ = Ending::drain;
        return dispatch();
      }
    } else {
      req_.body.append(chunk_.get(), got);
    }
  }
  if (!parser_->is_done()) return read_body();
  // A body with a time of its own: the answer's time runs from its end.
  if (policy_.deadline.count() > 0) write_deadline_ = Clock::now() + impl_.opt.write;
  dispatch();
}

void Connection::dispatch() {
  enter(Phase::handling);
  set_deadline(write_deadline_);
  if (quick_ || impl_.handler.try_handle) {
    bool declined = false;
    if (auto r = run_handler(quick_ ? nullptr : &declined)) {
      res_ = std::move(*r);
      write_response();
    }
    if (!declined) return;
  }
  if (impl_.opt.notice_gone) {
    gone_ = std::make_shared<std::atomic<bool>>(false);
    req_.gone = gone_;
    watch_gone(gone_, request_no_);
  }
  to_pool();
}

void Connection::to_pool() {
  impl_.pool->post([self = shared_from_this()] {
    auto r = self->run_handler();
    if (!r) return;
    asio::post(self->sock_.get_executor(), [self, r = std::move(*r)]() mutable {
      self->res_ = std::move(r);
      self->write_response();
    });
  });
}

// The run that parked the request is over: it waits, holding no thread,
// unless what resumes it came first.
void Connection::parked(std::uint64_t no, Clock::time_point until) {
  if (woken_ >= no || phase_ == Phase::closed || (gone_ && gone_->load()) || Clock::now() >= until) return to_pool();
  waiting_ = no;
  park_until_ = until;
  parked_self_ = shared_from_this();
  if (!armed_ || until < armed_at_) arm(until);
}

void Connection::wake(std::uint64_t no) {
  woken_ = std::max(woken_, no);
  if (waiting_ == no) end_park();
}

// A parked request runs again; nothing when none waits.
void Connection::end_park() {
  if (waiting_ == 0) return;
  waiting_ = 0;
  auto keep = std::move(parked_self_);
  to_pool();
}

// The client's end closing while its request is still handled: an end of
// file seen without reading (bytes of a next request end the watch, as
// they say nothing either way).
void Connection::watch_gone(std::shared_ptr<std::atomic<bool>> gone, std::uint64_t no) {
  sock_.async_wait(tcp::socket::wait_read, [weak = weak_from_this(), gone, no](error_code ec) {
    auto self = weak.lock();
    if (ec || !self) {
      gone->store(true);
      if (self && self->request_no_ == no) self->end_park();
      return;
    }
    if (self->request_no_ != no) return;
    char byte;
    ssize_t n = ::recv(self->sock_.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      gone->store(true);
      return self->end_park();
    }
    if (n < 0) self->watch_gone(gone, no);
  });
}

void Connection::answer_error(int status, std::string text) {
  res_ = Response{};
  res_.status = status;
  res_.set("Content-Type", "text/plain; charset=utf-8");
  res_.body = std::move(text);
  res_.close = true;
  // The client may still be sending (a huge head): read it away after the
  // answer, or its unread bytes reset the answer before it is read.
  ending_ = Ending::drain;
  set_deadline(Clock::now() + impl_.opt.write);
  write_response();
}

void Connection::finish() {
  close_stream();
  if (corked_) cork(false);
  res_.file.reset();
  res_.kept.reset();
  req_.held.reset();
  policy_.held.reset();
  if (res_.close) return linger();
  next_request();
}

// Closes the sending side and reads what the client still sends for a
// short while, so that its unread bytes do not reset the answer away.
void Connection::linger() {
  error_code ignored;
  sock_.shutdown(tcp::socket::shutdown_send, ignored);
  if (ending_ != Ending::drain) return shut();
  enter(Phase::lingering);
  drain_until_ = Clock::now() + kDrainLimit;
  drain_more();
}

void Connection::drain_more() {
  set_deadline(std::min(Clock::now() + kDrainPause, drain_until_));
  sock_.async_read_some(asio::buffer(chunk(), kChunk), [self = shared_from_this()](error_code ec, std::size_t) {
    if (ec) return self->shut();
    self->drain_more();
  });
}

}  // namespace vl::http::detail
