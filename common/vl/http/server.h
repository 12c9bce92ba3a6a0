#pragma once
// A plain HTTP/1.1 server: many connections on a few I/O threads, handlers on
// a bounded pool, one deadline per connection phase. It knows nothing of the
// programs that use it. Asio and Beast stay inside the transport's own files
// (listener, connection, answer writing), never in this header.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vl/http/date.h"
#include "vl/http/headers.h"
#include "vl/result.h"

namespace vl::http {

// What a route keeps for a request from the moment its head was admitted
// until the answer has been written (a held slot, a spool file).
struct Held {
  virtual ~Held() = default;
};

// What a program reads from a request's head once (the decoded target, the
// route it names), kept with the request for the quick check, the body policy
// and the handler.
struct Note {
  virtual ~Note() = default;
};

struct Request {
  std::string method;
  std::string target;  // as sent on the request line
  unsigned version = 11;
  Headers headers;
  std::string remote;     // peer address as IP text
  bool has_body = false;  // the head announces a body (a length above 0, or chunks)
  std::string body;
  bool body_too_large = false;  // more bytes came than the body policy allows
  bool body_unsaved = false;    // the policy's spool file could not take the body
  std::shared_ptr<Held> held;   // the body policy's, kept until the answer is written
  std::shared_ptr<Note> note;   // Handler::note's
  // With Options::notice_gone: set once the client has closed its end while
  // the handler still works on the answer, so that the handler can give up.
  std::shared_ptr<const std::atomic<bool>> gone;

  std::string_view header(std::string_view name) const { return find_header(headers, name); }
};

// An open file region sent after the head (with sendfile). The descriptor is
// closed when the last holder lets go.
struct File {
  int fd = -1;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();
};

class Later;
class Parked;
struct LaterSink;
class BodyWriter;
struct BodyQueue;

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  // Bytes shared by many answers (an encoded answer a route keeps), sent
  // after body without a copy; the answer holds them until written.
  std::shared_ptr<const std::string> kept;
  std::shared_ptr<File> file;  // sent after body and kept when set (both are then usually empty)
  bool close = false;          // end the connection after this answer

  void set(std::string_view name, std::string value);  // replaces every value
  void add(std::string_view name, std::string value);
  void erase(std::string_view name);
  std::string_view get(std::string_view name) const { return find_header(headers, name); }

  // For a handler that queues its work elsewhere instead of holding its
  // thread: it returns at once, and the answer is the one later given to
  // Later::send, from any thread. Outside a listener the Later sends nowhere.
  Later defer();
  bool deferred() const { return deferred_; }

  // For a handler that has to wait for something it cannot have yet (a
  // place among a bounded number) without holding its thread: it returns at
  // once, and runs again on the handler pool, with the same Request and a
  // new Response, at the first of these: the Parked is resumed (from any
  // thread), `until` passes, the connection closes or, with
  // Options::notice_gone, the client goes (Request::gone is then set). The
  // connection's own deadlines run on meanwhile. Outside a listener nothing
  // resumes it.
  Parked park(std::chrono::steady_clock::time_point until);

  // For a body the handler produces piece by piece on its own thread: the
  // head (status and headers as set so far) goes out at once, with the length
  // when one is given, else with chunked coding (HTTP/1.1) or the connection's
  // end (HTTP/1.0). The handler then writes through the writer, which waits
  // for the head to go out before its first piece and while a few hundred KiB
  // are queued, and calls end(). A body of announced length is sent by the
  // writer's own thread while the connection has nothing else to send.
  // Outside a listener every write fails.
  std::unique_ptr<BodyWriter> stream(std::optional<std::uint64_t> length);
  std::shared_ptr<BodyQueue> stream_;  // the body's queue, when streamed
  std::optional<std::uint64_t> stream_length_;

  std::shared_ptr<LaterSink> sink_;  // the listener's, while the handler runs
  bool deferred_ = false;
  bool head_only_ = false;  // a HEAD request: no body bytes are wanted
};

struct LaterSink {
  virtual ~LaterSink() = default;
  virtual void deliver(Response r) = 0;
  // Parks the handler's request; gives what resumes it (empty where
  // nothing can).
  virtual std::function<void()> park(std::chrono::steady_clock::time_point until) = 0;
};

// What resumes a parked request; copies resume the same one. A call after
// the request has run again (for an earlier park of it) does nothing.
class Parked {
 public:
  Parked() = default;
  void resume() const {
    if (resume_) resume_();
  }

 private:
  friend struct Response;
  explicit Parked(std::function<void()> resume) : resume_(std::move(resume)) {}
  std::function<void()> resume_;
};

// An answer given after the handler has returned. Only the first send counts;
// one dropped without a send answers 500.
class Later {
 public:
  Later() = default;
  Later(Later&&) noexcept = default;
  Later& operator=(Later&& other) noexcept;
  Later(const Later&) = delete;
  Later& operator=(const Later&) = delete;
  ~Later();
  void send(Response r);

 private:
  friend struct Response;
  explicit Later(std::shared_ptr<LaterSink> sink) : sink_(std::move(sink)) {}
  void abandon();
  std::shared_ptr<LaterSink> sink_;
};

// The handler's end of a streamed body.
class BodyWriter {
 public:
  explicit BodyWriter(std::shared_ptr<BodyQueue> queue);
  BodyWriter(const BodyWriter&) = delete;
  BodyWriter& operator=(const BodyWriter&) = delete;
  // Dropped without end(): the connection closes with the body incomplete
  // (no closing chunk, or fewer bytes than announced), so that the client
  // sees the answer cut, never a shorter whole.
  ~BodyWriter();
  // Whether bytes are still wanted: false for a HEAD request, and once the
  // connection has gone or the client took nothing for the listener's
  // stall time.
  bool wanted() const;
  // Queues a piece, waiting while the queue is full; false when it is no
  // longer wanted.
  bool write(std::string piece);
  // The body is whole. With an announced length, fewer bytes than that still
  // close the connection without completing the answer.
  void end();

 private:
  std::shared_ptr<BodyQueue> q_;
  bool ended_ = false;
};

// What a route allows for its body; asked once the head has been read.
struct BodyPolicy {
  std::uint64_t limit = 2u << 20;
  // Zero keeps the request's read deadline; otherwise the body may take this
  // long from the moment the policy was decided, and the write deadline is
  // then measured from the end of the body.
  std::chrono::seconds deadline{0};
  // An open file of the route's: the body is appended there instead of being
  // held in memory. The route owns it (through `held`); a failed write leaves
  // the request marked body_unsaved.
  int spool_fd = -1;
  std::shared_ptr<Held> held;
  // Set when the head alone decides the answer: it is sent, the body is never
  // read and the connection closes.
  std::optional<Response> answer;
};

struct Options {
  std::chrono::seconds idle{60};    // a kept-alive connection waiting for its next request
  std::chrono::seconds read{12};    // from the request's first byte (a new connection: from
                                    // its opening) until the body is read
  std::chrono::seconds write{150};  // from the end of the head until the answer is sent
  // A streamed body has no whole-answer time: it ends when the client has
  // taken no byte (or the handler given none) for this long.
  std::chrono::seconds stream_stall{60};
  // 0: as many as the descriptor limit leaves room for. At the cap the
  // longest-idle kept-alive connection is closed for a new one.
  std::size_t max_connections = 0;
  std::size_t io_threads = 2;
  std::size_t handler_threads = 32;
  std::uint32_t header_limit = 1u << 20;
  // Request bodies held in memory, all connections together; a body that
  // would go past this is refused with 503 before it is read.
  std::uint64_t body_memory = 256u << 20;
  // Watch the socket while a pooled handler runs and mark Request::gone
  // when the client closes it (a request whose caller went away). A client
  // that only shuts its sending side looks the same and counts as gone.
  bool notice_gone = false;
};

struct Handler {
  // Asked first, on the I/O thread, once the head is read; may be empty. What
  // it gives is the request's `note` for every later step.
  std::function<std::shared_ptr<Note>(const Request&)> note;
  std::function<BodyPolicy(const Request&)> policy;  // may be empty: defaults
  std::function<void(Request&, Response&)> handle;
  // Asked on the I/O thread once the head is read; may be empty. True when
  // policy and handler are quick for this request (no long waits, no lock
  // held for long): they then run right there, without the hand-over to the
  // handler pool and back that a small file would otherwise spend most of its
  // time in.
  std::function<bool(const Request&)> quick;
  // Asked on the I/O thread when `quick` said no; may be empty. True when the
  // body policy alone is quick for this request (a request without a body,
  // say): it then runs there, and only the handler goes to the pool.
  std::function<bool(const Request&)> quick_policy;
  // Asked on the I/O thread once the body is read, when `quick` said no; may
  // be empty. Answers the request right there when it can without waiting
  // (a lock that is free at this moment), and gives true; gives false,
  // having taken nothing from the request, when it would have to wait: the
  // request then goes to the handler pool, so that the I/O thread never
  // waits behind a lock.
  std::function<bool(Request&, Response&)> try_handle;
};

class Listener {
 public:
  // Binds host:port (port 0: the system picks one). An IPv6 host may be bracketed.
  static vl::Result<std::unique_ptr<Listener>> bind(const std::string& address, Options options, Handler handler);
  ~Listener();
  // The bound address as host:port, IPv6 hosts in brackets.
  std::string address() const;
  // Serves until the listener fails; gives that failure.
  vl::Result<void> run();
  // Ends run() (tests, embedded use).
  void stop();
  // The connection cap in force.
  std::size_t max_connections() const;

  struct Impl;

 private:
  explicit Listener(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vl::http
