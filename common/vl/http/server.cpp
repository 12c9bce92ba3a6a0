#include "vl/http/server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "vl/http/feed.h"
#include "vl/http/framing.h"

namespace vl::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

namespace {

constexpr std::size_t kChunk = 64 * 1024;         // body bytes taken per read
constexpr std::size_t kSendSlice = 4u << 20;      // file bytes sent before yielding
constexpr std::size_t kStreamQueue = 256u << 10;  // streamed body bytes queued before the writer waits
// Reading what a refused client still sends, so that it sees the answer:
// while bytes keep coming within the pause, up to the limit in all.
constexpr std::chrono::seconds kDrainPause{5};
constexpr std::chrono::seconds kDrainLimit{30};
constexpr std::chrono::milliseconds kAcceptBackoffMax{1000};

void set_cloexec(int fd) {
  int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

const char* reason(int status) {
  auto s = bhttp::obsolete_reason(bhttp::int_to_status(unsigned(status)));
  return s.data();
}

bool no_body_status(int status) { return status < 200 || status == 204 || status == 304; }

// Errors of accept() after which accepting again can work.
bool temporary_accept_error(const error_code& ec) {
  switch (ec.value()) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case EINTR:
    case EAGAIN:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    case ECONNRESET:
      return true;
    default:
      return false;
  }
}

}  // namespace

struct BodyQueue {
  std::mutex mu;
  std::condition_variable room;
  std::deque<std::string> pieces;
  std::size_t queued = 0;
  bool closed = false;         // no more bytes wanted
  bool ended = false;          // the writer finished the body
  bool dropped = false;        // the writer went away without finishing it
  bool waiting = false;        // the connection waits for the writer
  std::function<void()> wake;  // runs the connection's pump on its own thread

  // Called with mu held; the caller runs what it gives back after unlocking.
  std::function<void()> take_wake() {
    if (!waiting) return {};
    waiting = false;
    return wake;
  }

  void close() {
    {
      std::lock_guard lock(mu);
      closed = true;
      pieces.clear();
      queued = 0;
      wake = nullptr;
    }
    room.notify_all();
  }
};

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
    q_->room.wait(lock, [&] { return q_->closed || q_->queued < kStreamQueue; });
    if (q_->closed) return false;
    if (piece.empty()) return true;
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

std::string http_date(std::int64_t unix_seconds) {
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t t = std::time_t(unix_seconds);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday, months[tm.tm_mon],
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

bool parse_http_date(std::string_view text, std::int64_t& unix_seconds) {
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string s(text);
  char wday[16] = {}, mon[4] = {}, zone[4] = {};
  int day = 0, year = 0, h = 0, m = 0, sec = 0, used = 0;
  bool matched = false;
  // IMF-fixdate: Sun, 06 Nov 1994 08:49:37 GMT
  if (std::sscanf(s.c_str(), "%3s, %2d %3s %4d %2d:%2d:%2d %3s%n", wday, &day, mon, &year, &h, &m, &sec, zone, &used) ==
          8 &&
      used == int(s.size()) && s.size() == 29)
    matched = true;
  // RFC 850: Sunday, 06-Nov-94 08:49:37 GMT
  if (!matched &&
      std::sscanf(s.c_str(), "%15[A-Za-z], %2d-%3s-%2d %2d:%2d:%2d %3s%n", wday, &day, mon, &year, &h, &m, &sec, zone,
                  &used) == 8 &&
      used == int(s.size())) {
    year += year < 70 ? 2000 : 1900;
    matched = true;
  }
  // asctime: Sun Nov  6 08:49:37 1994
  if (!matched &&
      std::sscanf(s.c_str(), "%3s %3s %2d %2d:%2d:%2d %4d%n", wday, mon, &day, &h, &m, &sec, &year, &used) == 7 &&
      used == int(s.size())) {
    std::strcpy(zone, "GMT");
    matched = true;
  }
  if (!matched || std::string_view(zone) != "GMT") return false;
  int month = -1;
  for (int i = 0; i < 12; ++i)
    if (std::string_view(mon) == months[i]) month = i;
  if (month < 0 || day < 1 || day > 31 || h > 23 || m > 59 || sec > 60) return false;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month;
  tm.tm_mday = day;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = sec;
  unix_seconds = ::timegm(&tm);
  return true;
}

Later Response::defer() {
  deferred_ = true;
  return Later(std::move(sink_));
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

namespace {

class Connection;

// A kept-alive connection waiting for its next request.
struct IdleEntry {
  Clock::time_point since;
  std::weak_ptr<Connection> conn;
  bool doomed = false;  // chosen to make room; its close is on its way
};

}  // namespace

struct Listener::Impl {
  Options opt;
  Handler handler;
  asio::io_context ioc;  // the acceptor's
  tcp::acceptor acceptor{ioc};
  asio::steady_timer accept_timer{ioc};
  // Connections are spread over one single-threaded context per I/O thread,
  // so each thread waits on its own descriptors, as a worker process would.
  // What connections count on is declared before the contexts that own
  // them, so that it outlives the connections' ends.
  std::atomic<std::size_t> connections{0};
  std::atomic<std::uint64_t> body_memory{0};
  struct Worker {
    std::mutex idle_mu;
    std::list<IdleEntry> idle;  // longest idle first
    asio::io_context ctx{1};
  };
  std::vector<std::unique_ptr<Worker>> workers;
  std::size_t next_worker = 0;  // used by the accepting thread only
  std::size_t cap = 0;
  std::chrono::milliseconds backoff{0};
  std::optional<asio::thread_pool> pool;
  std::mutex failure_mu;
  std::optional<std::string> failure;

  void accept();
  bool evict_longest_idle();
  Worker& worker() { return *workers[next_worker++ % workers.size()]; }
  void stop_all() {
    ioc.stop();
    for (auto& w : workers) w->ctx.stop();
  }
  void fail(std::string text) {
    {
      std::lock_guard lock(failure_mu);
      if (!failure) failure = std::move(text);
    }
    stop_all();
  }
};

namespace {

// Runs a context until it is stopped. A handler that throws ends only what it
// was doing (its connection goes with it), never the thread or the process.
void run_context(asio::io_context& ctx) {
  while (true) {
    try {
      ctx.run();
      return;
    } catch (...) {
    }
  }
}

// Connections the descriptor limit leaves room for, keeping some descriptors
// for the files being sent, upload spools, the store and child processes.
std::size_t connection_room() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 1024;
  std::size_t n = std::size_t(lim.rlim_cur);
  std::size_t reserve = std::max<std::size_t>(256, n / 10);
  return n > reserve + 64 ? n - reserve : 64;
}

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Listener::Impl& impl, Listener::Impl::Worker& worker, tcp::socket socket)
      : impl_(impl), worker_(worker), sock_(std::move(socket)), timer_(sock_.get_executor()) {
    ++impl_.connections;
  }
  ~Connection() {
    close_stream();
    leave_idle();
    release_memory();
    --impl_.connections;
  }

  void start() {
    error_code ec;
    auto ep = sock_.remote_endpoint(ec);
    if (!ec) remote_ = ep.address().to_string();
    sock_.set_option(tcp::no_delay(true), ec);
    sock_.native_non_blocking(true, ec);
    // A new connection gets the read time for its first request; only a
    // kept-alive one may wait the longer idle time for its next.
    set_deadline(Clock::now() + impl_.opt.read);
    first_ = true;
    next_request();
  }

  // Closes the connection when it is still waiting for its next request
  // (the listener needs its slot).
  void evict() {
    if (!idle_) return;
    leave_idle();
    shut();
  }

 private:
  struct Sink : LaterSink {
    std::shared_ptr<Connection> conn;
    explicit Sink(std::shared_ptr<Connection> c) : conn(std::move(c)) {}
    void deliver(Response r) override {
      auto c = std::move(conn);
      if (!c) return;
      asio::post(c->sock_.get_executor(), [c, r = std::move(r)]() mutable {
        c->res_ = std::move(r);
        c->write_response();
      });
    }
  };

  Listener::Impl& impl_;
  Listener::Impl::Worker& worker_;
  tcp::socket sock_;
  asio::steady_timer timer_;
  Clock::time_point deadline_{};
  Clock::time_point armed_at_{};
  bool armed_ = false;
  beast::flat_buffer buf_;
  std::optional<bhttp::request_parser<bhttp::buffer_body>> parser_;
  std::unique_ptr<char[]> chunk_;  // body bytes and drained bytes; only while needed
  std::string remote_;
  Request req_;
  BodyPolicy policy_;
  bool head_request_ = false;
  bool corked_ = false;
  bool quick_ = false;  // policy and handler run here, on the I/O thread
  bool blank_skipped_ = false;
  Response res_;
  std::string head_;
  Clock::time_point write_deadline_;
  Clock::time_point read_deadline_{};
  bool extended_ = false;
  bool keep_alive_ = true;
  bool drain_ = false;
  Clock::time_point drain_until_{};
  bool first_ = true;
  bool idle_ = false;
  std::list<IdleEntry>::iterator idle_at_;
  std::uint64_t memory_ = 0;  // this request's share of the body memory
  std::uint64_t body_bytes_ = 0;
  std::uint64_t file_sent_ = 0;
  bool chunked_ = false;              // the streamed body goes out in chunks
  std::uint64_t stream_sent_ = 0;     // streamed body bytes sent
  std::vector<std::string> sending_;  // streamed pieces being written
  std::vector<asio::const_buffer> stream_bufs_;
  std::vector<std::string> chunk_heads_;
  std::shared_ptr<Connection> waiting_self_;  // kept while waiting for the writer
  std::uint64_t request_no_ = 0;              // moves on at every request; ends a stale watch

  // The phase's deadline is kept here; the timer is moved only when the
  // deadline comes earlier than it is set for. A timer that fires before the
  // deadline is set again for the rest, which costs less than moving it at
  // every phase of every request.
  void set_deadline(Clock::time_point at) {
    deadline_ = at;
    if (armed_ && armed_at_ <= at) return;
    arm(at);
  }

  void arm(Clock::time_point at) {
    armed_ = true;
    armed_at_ = at;
    timer_.expires_at(at);
    timer_.async_wait([weak = weak_from_this()](error_code ec) {
      if (ec) return;
      if (auto self = weak.lock()) self->on_timer();
    });
  }

  void on_timer() {
    armed_ = false;
    if (Clock::now() < deadline_) return arm(deadline_);
    close_stream();
    error_code ignored;
    sock_.shutdown(tcp::socket::shutdown_both, ignored);
    sock_.close(ignored);
  }

  void close_stream() {
    if (res_.stream_) res_.stream_->close();
    waiting_self_.reset();  // callers hold their own reference
  }

  void shut() {
    close_stream();
    error_code ignored;
    armed_ = false;
    timer_.cancel();
    sock_.shutdown(tcp::socket::shutdown_both, ignored);
    sock_.close(ignored);
  }

  char* chunk() {
    if (!chunk_) chunk_.reset(new char[kChunk]);
    return chunk_.get();
  }

  void enter_idle() {
    std::lock_guard lock(worker_.idle_mu);
    idle_at_ = worker_.idle.insert(worker_.idle.end(), IdleEntry{Clock::now(), weak_from_this()});
    idle_ = true;
  }

  void leave_idle() {
    if (!idle_) return;
    std::lock_guard lock(worker_.idle_mu);
    worker_.idle.erase(idle_at_);
    idle_ = false;
  }

  void release_memory() {
    if (memory_ > 0) impl_.body_memory -= memory_;
    memory_ = 0;
  }

  void next_request() {
    ++request_no_;
    req_ = Request{};
    res_ = Response{};
    policy_ = BodyPolicy{};
    parser_.reset();
    chunk_.reset();
    extended_ = false;
    drain_ = false;
    head_request_ = false;
    blank_skipped_ = false;
    body_bytes_ = 0;
    file_sent_ = 0;
    chunked_ = false;
    stream_sent_ = 0;
    sending_.clear();
    release_memory();
    bool fresh = first_;
    first_ = false;
    if (buf_.size() > 0) return read_head(true);
    // Waiting costs no buffer: bytes are read once they are there.
    buf_.shrink_to_fit();
    if (!fresh) {
      set_deadline(Clock::now() + impl_.opt.idle);
      enter_idle();
    }
    sock_.async_wait(tcp::socket::wait_read, [self = shared_from_this(), fresh](error_code ec) {
      self->leave_idle();
      if (ec) return self->shut();
      self->read_head(!fresh);
    });
  }

  // restart: the request begins now (else it began when the connection opened).
  void read_head(bool restart) {
    if (restart) set_deadline(Clock::now() + impl_.opt.read);
    parser_.emplace();
    parser_->header_limit(impl_.opt.header_limit);
    parser_->body_limit(boost::none);
    parse(true);
  }

  // Hands the buffered bytes to the parser and reads more while it needs
  // them, until the head is complete (head) or the body buffer is full or the
  // message done (body).
  void parse(bool head) {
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

  void read_more(bool head) {
    std::size_t want = head ? 8192 : kChunk;
    sock_.async_read_some(buf_.prepare(want), [self = shared_from_this(), head](error_code ec, std::size_t n) {
      if (ec) return self->shut();
      self->buf_.commit(n);
      self->parse(head);
    });
  }

  void on_head(error_code ec) {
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
    head_request_ = req_.method == "HEAD";
    keep_alive_ = msg.keep_alive();
    if (req_.method.empty() || req_.target.empty()) return answer_error(400, "400 Bad Request");
    if (!framing_ok()) return;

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
    asio::post(*impl_.pool, [self = shared_from_this()] {
      BodyPolicy p = self->run_policy();
      asio::post(self->sock_.get_executor(), [self, p = std::move(p)]() mutable { self->on_policy(std::move(p)); });
    });
  }

  // Where the body ends must be beyond doubt, or what follows it could be
  // read as another request.
  bool framing_ok() {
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

  BodyPolicy run_policy() {
    try {
      return impl_.handler.policy(req_);
    } catch (...) {
      return BodyPolicy{};
    }
  }

  // Runs the handler; nothing when it deferred its answer.
  std::optional<Response> run_handler() {
    Response r;
    r.sink_ = std::make_shared<Sink>(shared_from_this());
    r.head_only_ = head_request_;
    try {
      impl_.handler.handle(req_, r);
    } catch (...) {
      if (r.deferred()) return std::nullopt;  // the Later answers
      r = Response{};
      r.status = 500;
      r.set("Content-Type", "text/plain; charset=utf-8");
      r.body = "500 Internal Server Error";
    }
    if (r.deferred()) return std::nullopt;
    r.sink_.reset();
    return r;
  }

  void on_policy(BodyPolicy p) {
    policy_ = std::move(p);
    req_.held = policy_.held;
    if (policy_.answer) {
      res_ = std::move(*policy_.answer);
      policy_.answer.reset();
      res_.close = true;
      keep_alive_ = false;
      drain_ = !parser_->is_done();
      set_deadline(write_deadline_);
      return write_response();
    }
    if (parser_->is_done()) return dispatch();
    set_deadline(read_deadline_);
    auto length = parser_->content_length();
    if (length && *length > policy_.limit) {
      // Refuse without reading what cannot be kept; the rest is drained after the answer.
      req_.body_too_large = true;
      drain_ = true;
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
      extended_ = true;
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

  void read_body() {
    auto& body = parser_->get().body();
    body.data = chunk();
    body.size = kChunk;
    body.more = true;
    parse(false);
  }

  void on_body(error_code ec) {
    if (ec) return answer_error(400, "400 Bad Request");
    std::size_t got = kChunk - parser_->get().body().size;
    if (got > 0) {
      if (body_bytes_ + got > policy_.limit) {
        req_.body_too_large = true;
        drain_ = !parser_->is_done();
        return dispatch();
      }
      body_bytes_ += got;
      if (policy_.spool_fd >= 0) {
        const char* p = chunk_.get();
        std::size_t left = got;
        while (left > 0) {
          ssize_t w = ::write(policy_.spool_fd, p, left);
          if (w < 0 && errno == EINTR) continue;
          if (w <= 0) {
            // A full disk: the route answers in its own words; the rest is drained.
            req_.body_unsaved = true;
            drain_ = !parser_->is_done();
            return dispatch();
          }
          p += w;
          left -= std::size_t(w);
        }
      } else {
        req_.body.append(chunk_.get(), got);
      }
    }
    if (!parser_->is_done()) return read_body();
    if (extended_) write_deadline_ = Clock::now() + impl_.opt.write;
    dispatch();
  }

  void dispatch() {
    set_deadline(write_deadline_);
    if (quick_) {
      if (auto r = run_handler()) {
        res_ = std::move(*r);
        write_response();
      }
      return;
    }
    if (impl_.opt.notice_gone) {
      auto gone = std::make_shared<std::atomic<bool>>(false);
      req_.gone = gone;
      watch_gone(std::move(gone), request_no_);
    }
    asio::post(*impl_.pool, [self = shared_from_this()] {
      auto r = self->run_handler();
      if (!r) return;
      asio::post(self->sock_.get_executor(), [self, r = std::move(*r)]() mutable {
        self->res_ = std::move(r);
        self->write_response();
      });
    });
  }

  // The client's end closing while its request is still handled: an end of
  // file seen without reading (bytes of a next request end the watch, as
  // they say nothing either way).
  void watch_gone(std::shared_ptr<std::atomic<bool>> gone, std::uint64_t no) {
    sock_.async_wait(tcp::socket::wait_read, [weak = weak_from_this(), gone, no](error_code ec) {
      auto self = weak.lock();
      if (ec || !self) return gone->store(true);
      if (self->request_no_ != no) return;
      char byte;
      ssize_t n = ::recv(self->sock_.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return gone->store(true);
      if (n < 0) self->watch_gone(gone, no);
    });
  }

  void answer_error(int status, std::string text) {
    res_ = Response{};
    res_.status = status;
    res_.set("Content-Type", "text/plain; charset=utf-8");
    res_.body = std::move(text);
    res_.close = true;
    keep_alive_ = false;
    // The client may still be sending (a huge head): read it away after the
    // answer, or its unread bytes reset the answer before it is read.
    drain_ = true;
    set_deadline(Clock::now() + impl_.opt.write);
    write_response();
  }

  void write_response() {
    const bool streamed = bool(res_.stream_);
    chunked_ = streamed && !res_.stream_length_ && req_.version >= 11;
    // An HTTP/1.0 client learns where an unannounced body ends from the close.
    if (streamed && !res_.stream_length_ && !chunked_) res_.close = true;
    bool close = res_.close || !keep_alive_ || drain_;
    if (close) res_.close = true;
    std::uint64_t length =
        streamed ? res_.stream_length_.value_or(0) : res_.body.size() + (res_.file ? res_.file->length : 0);
    head_.clear();
    head_ += "HTTP/1.1 ";
    head_ += std::to_string(res_.status);
    head_ += ' ';
    head_ += reason(res_.status);
    head_ += "\r\n";
    for (const auto& [k, v] : res_.headers) {
      if (iequals(k, "Content-Length") || iequals(k, "Connection") || iequals(k, "Date") ||
          iequals(k, "Transfer-Encoding"))
        continue;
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
      head_ += std::to_string(length);
      head_ += "\r\n";
    }
    head_ += "Date: ";
    head_ += http_date(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    head_ += "\r\n";
    if (close) head_ += "Connection: close\r\n";
    head_ += "\r\n";
    // A HEAD answer is the head a GET would get, lengths included, and nothing after it.
    bool send_body = !bodyless && !head_request_;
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
    std::array<asio::const_buffer, 2> bufs{asio::buffer(head_),
                                           send_body ? asio::buffer(res_.body) : asio::const_buffer()};
    if (send_body && res_.file && res_.file->length > 0) {
      // The head goes out with the first file bytes: MSG_MORE holds it back
      // until sendfile adds them, so a small file leaves in one packet train.
      std::size_t sent = send_more(bufs);
      if (sent == SIZE_MAX) return shut();
      if (sent == head_.size() + res_.body.size()) return send_file();
      if (sent < head_.size()) {
        bufs[0] = asio::buffer(head_) + sent;
      } else {
        bufs[0] = asio::const_buffer();
        bufs[1] = asio::buffer(res_.body) + (sent - head_.size());
      }
      cork(true);
    }
    asio::async_write(sock_, bufs, [self = shared_from_this(), send_body](error_code ec, std::size_t) {
      if (ec) return self->shut();
      if (send_body && self->res_.file && self->res_.file->length > 0) return self->send_file();
      self->finish();
    });
  }

  void start_stream() {
    BodyQueue* q = res_.stream_.get();
    {
      std::lock_guard lock(q->mu);
      q->wake = [weak = weak_from_this(), ex = sock_.get_executor(), q] {
        asio::post(ex, [weak, q] {
          auto self = weak.lock();
          if (self && self->res_.stream_.get() == q) self->pump();
        });
      };
    }
    pump();
  }

  // Sends what the handler has queued, then waits for more or ends the body.
  void pump() {
    auto keep = std::move(waiting_self_);
    auto& q = *res_.stream_;
    bool ended = false, dropped = false;
    sending_.clear();
    {
      std::lock_guard lock(q.mu);
      while (!q.pieces.empty()) {
        q.queued -= q.pieces.front().size();
        sending_.push_back(std::move(q.pieces.front()));
        q.pieces.pop_front();
      }
      if (sending_.empty()) {
        ended = q.ended;
        dropped = q.dropped;
        q.waiting = !ended && !dropped;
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

  void end_stream() {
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

  void send_file() {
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
  std::size_t send_more(const std::array<asio::const_buffer, 2>& bufs) {
    iovec iov[2];
    for (int i = 0; i < 2; ++i) iov[i] = {const_cast<void*>(bufs[i].data()), bufs[i].size()};
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = 2;
    while (true) {
      ssize_t n = ::sendmsg(sock_.native_handle(), &msg, MSG_MORE | MSG_NOSIGNAL);
      if (n >= 0) return std::size_t(n);
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : SIZE_MAX;
    }
  }

  // Holds the head back until file bytes follow (when it could not be sent
  // flagged at once), so that a small file leaves with its head.
  void cork(bool on) {
    int v = on ? 1 : 0;
    ::setsockopt(sock_.native_handle(), IPPROTO_TCP, TCP_CORK, &v, sizeof v);
    corked_ = on;
  }

  void finish() {
    close_stream();
    if (corked_) cork(false);
    res_.file.reset();
    req_.held.reset();
    policy_.held.reset();
    if (res_.close) return linger();
    next_request();
  }

  // Closes the sending side and reads what the client still sends for a
  // short while, so that its unread bytes do not reset the answer away.
  void linger() {
    error_code ignored;
    sock_.shutdown(tcp::socket::shutdown_send, ignored);
    if (!drain_) return shut();
    drain_until_ = Clock::now() + kDrainLimit;
    drain_more();
  }

  void drain_more() {
    set_deadline(std::min(Clock::now() + kDrainPause, drain_until_));
    sock_.async_read_some(asio::buffer(chunk(), kChunk), [self = shared_from_this()](error_code ec, std::size_t) {
      if (ec) return self->shut();
      self->drain_more();
    });
  }
};

}  // namespace

// Picks the connection that has waited longest for its next request, across
// every I/O thread, and has its thread close it. False when none is idle.
bool Listener::Impl::evict_longest_idle() {
  std::vector<std::unique_lock<std::mutex>> locks;
  locks.reserve(workers.size());
  for (auto& w : workers) locks.emplace_back(w->idle_mu);
  IdleEntry* oldest = nullptr;
  Worker* owner = nullptr;
  for (auto& w : workers) {
    for (auto& e : w->idle) {
      if (e.doomed) continue;
      if (!oldest || e.since < oldest->since) {
        oldest = &e;
        owner = w.get();
      }
      break;
    }
  }
  if (!oldest) return false;
  oldest->doomed = true;
  asio::post(owner->ctx, [conn = oldest->conn] {
    if (auto c = conn.lock()) c->evict();
  });
  return true;
}

void Listener::Impl::accept() {
  if (connections.load() >= cap && !evict_longest_idle()) {
    // Every slot is in use by a request: wait for one to end.
    accept_timer.expires_after(std::chrono::milliseconds(5));
    accept_timer.async_wait([this](error_code ec) {
      if (!ec) accept();
    });
    return;
  }
  Worker& w = worker();
  acceptor.async_accept(w.ctx, [this, &w](error_code ec, tcp::socket socket) {
    if (ec) {
      if (ec == asio::error::operation_aborted) return;
      if (!temporary_accept_error(ec)) return fail(ec.message());
      backoff = backoff.count() == 0 ? std::chrono::milliseconds(5) : std::min(backoff * 2, kAcceptBackoffMax);
      accept_timer.expires_after(backoff);
      accept_timer.async_wait([this](error_code e) {
        if (!e) accept();
      });
      return;
    }
    backoff = std::chrono::milliseconds(0);
    try {
      set_cloexec(socket.native_handle());
      auto conn = std::make_shared<Connection>(*this, w, std::move(socket));
      asio::post(w.ctx, [conn] { conn->start(); });
    } catch (...) {
      // This one connection is lost (out of memory); accepting goes on.
    }
    accept();
  });
}

Listener::Listener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Listener::~Listener() {
  if (!impl_) return;
  impl_->stop_all();
  if (impl_->pool) impl_->pool->join();
}

vl::Result<std::unique_ptr<Listener>> Listener::bind(const std::string& address, Options options, Handler handler) {
  auto impl = std::make_unique<Impl>();
  impl->opt = options;
  impl->handler = std::move(handler);
  auto colon = address.rfind(':');
  if (colon == std::string::npos)
    return vl::fail("listen tcp " + address + ": address " + address + ": missing port in address");
  std::string host = address.substr(0, colon);
  std::string port = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  error_code ec;
  tcp::endpoint ep;
  if (host.empty()) {
    ep = tcp::endpoint(tcp::v6(), 0);
  } else {
    auto ip = asio::ip::make_address(host, ec);
    if (ec) {
      tcp::resolver resolver(impl->ioc);
      auto results = resolver.resolve(host, "0", ec);
      if (ec || results.empty()) return vl::fail("listen tcp " + address + ": lookup " + host + ": " + ec.message());
      ep = results.begin()->endpoint();
    } else {
      ep = tcp::endpoint(ip, 0);
    }
  }
  unsigned long p = 0;
  try {
    std::size_t used = 0;
    p = std::stoul(port, &used);
    if (used != port.size() || p > 65535) throw std::out_of_range("port");
  } catch (...) {
    return vl::fail("listen tcp " + address + ": address " + port + ": invalid port");
  }
  ep.port((unsigned short)p);
  auto& acc = impl->acceptor;
  acc.open(ep.protocol(), ec);
  if (!ec) set_cloexec(acc.native_handle());
  if (!ec) acc.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec && ep.protocol() == tcp::v6() && host.empty()) acc.set_option(asio::ip::v6_only(false), ec);
  if (!ec) acc.bind(ep, ec);
  if (ec) return vl::fail("listen tcp " + address + ": bind: " + ec.message());
  acc.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return vl::fail("listen tcp " + address + ": listen: " + ec.message());
  impl->cap = options.max_connections > 0 ? options.max_connections : connection_room();
  impl->pool.emplace(std::max<std::size_t>(1, options.handler_threads));
  for (std::size_t i = 0; i < std::max<std::size_t>(1, options.io_threads); ++i)
    impl->workers.push_back(std::make_unique<Impl::Worker>());
  return std::unique_ptr<Listener>(new Listener(std::move(impl)));
}

std::string Listener::address() const {
  error_code ec;
  auto ep = impl_->acceptor.local_endpoint(ec);
  if (ec) return {};
  auto addr = ep.address();
  std::string host = addr.to_string();
  if (addr.is_v6()) host = "[" + host + "]";
  return host + ":" + std::to_string(ep.port());
}

std::size_t Listener::max_connections() const { return impl_->cap; }

vl::Result<void> Listener::run() {
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
  for (auto& w : impl_->workers) guards.push_back(asio::make_work_guard(w->ctx));
  auto guard = asio::make_work_guard(impl_->ioc);
  impl_->accept();
  std::vector<std::thread> threads;
  for (auto& w : impl_->workers) threads.emplace_back([ctx = &w->ctx] { run_context(*ctx); });
  run_context(impl_->ioc);
  impl_->stop_all();
  for (auto& t : threads) t.join();
  std::lock_guard lock(impl_->failure_mu);
  if (impl_->failure) return vl::fail(*impl_->failure);
  return {};
}

void Listener::stop() { impl_->stop_all(); }

}  // namespace vl::http
