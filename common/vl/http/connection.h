#pragma once
// One client connection: reads a request's head and body, hands them to the
// handler, writes the answer, and keeps the connection for the next request
// or ends it. Each step is a small function that leads to the next; where the
// connection stands is its phase. Internal to the transport; it runs on its
// I/O thread only, but for the handler that runs on the pool.
#include <array>
#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vl/http/listener_impl.h"
#include "vl/http/server.h"

namespace vl::http::detail {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

// Where a connection stands. Each phase has its own deadline (set as it is
// entered); a timer that passes it closes the connection.
enum class Phase {
  opening,    // new: waiting for its first request, within the read time
  idle,       // kept alive: waiting for the next request, in its thread's idle list
  head,       // reading a request's head
  policy,     // the route decides what the body may be (perhaps on the pool)
  body,       // reading the body, into memory or the route's spool file
  handling,   // the handler works on the answer
  answering,  // writing the head and the body or file region
  streaming,  // sending what the handler queues, until it ends the body
  lingering,  // sending side shut; reading away what the client still sends
  closed,
};

// What follows the answer.
enum class Ending {
  keep,   // the next request on this connection
  close,  // close once the answer is out
  drain,  // close, after reading away the body or head the client still sends
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Listener::Impl& impl, Listener::Impl::Worker& worker, tcp::socket socket);
  ~Connection();
  void start();
  // Closes the connection when it is still waiting for its next request
  // (the listener needs its slot).
  void evict();

 private:
  struct Sink : LaterSink {
    std::shared_ptr<Connection> conn;
    // Set when the handler parked its request: that park's number and end.
    std::uint64_t park_no = 0;
    Clock::time_point park_until{};
    explicit Sink(std::shared_ptr<Connection> c) : conn(std::move(c)) {}
    void deliver(Response r) override {
      auto c = std::move(conn);
      if (!c) return;
      asio::post(c->sock_.get_executor(), [c, r = std::move(r)]() mutable {
        c->res_ = std::move(r);
        c->write_response();
      });
    }
    std::function<void()> park(Clock::time_point until) override {
      if (!conn) return nullptr;
      park_no = ++conn->parks_;
      park_until = until;
      return [weak = std::weak_ptr<Connection>(conn), no = park_no] {
        if (auto c = weak.lock()) asio::post(c->sock_.get_executor(), [c, no] { c->wake(no); });
      };
    }
  };

  Listener::Impl& impl_;
  Listener::Impl::Worker& worker_;
  tcp::socket sock_;
  Phase phase_ = Phase::opening;
  Ending ending_ = Ending::keep;

  // Deadlines (connection.cpp).
  asio::steady_timer timer_;
  Clock::time_point deadline_{};
  Clock::time_point armed_at_{};
  bool armed_ = false;
  Clock::time_point read_deadline_{};
  Clock::time_point write_deadline_;
  Clock::time_point drain_until_{};

  // The request (connection.cpp).
  beast::flat_buffer buf_;
  std::optional<bhttp::request_parser<bhttp::buffer_body>> parser_;
  std::unique_ptr<char[]> chunk_;  // body bytes and drained bytes; only while needed
  std::string remote_;
  Request req_;
  BodyPolicy policy_;
  bool head_only_ = false;  // a HEAD request, whatever the handler makes of its method
  bool quick_ = false;      // policy and handler run here, on the I/O thread
  bool blank_skipped_ = false;
  bool readable_ = false;                   // just woken by bytes to read: the next read is tried at once
  std::list<IdleEntry>::iterator idle_at_;  // while idle
  std::uint64_t memory_ = 0;                // this request's share of the body memory
  std::uint64_t body_bytes_ = 0;
  std::uint64_t request_no_ = 0;             // moves on at every request; ends a stale watch
  std::shared_ptr<std::atomic<bool>> gone_;  // the request's, with Options::notice_gone

  // A parked request (connection.cpp). Parks are numbered across the
  // connection's life: a handler run counts them, and runs of one
  // connection never overlap; the rest is the I/O thread's.
  std::uint64_t parks_ = 0;
  std::uint64_t woken_ = 0;    // the latest park resumed
  std::uint64_t waiting_ = 0;  // the park whose handler has returned and waits; 0: none
  Clock::time_point park_until_{};
  std::shared_ptr<Connection> parked_self_;  // nothing else refers to it while it waits

  // The answer (write.cpp).
  Response res_;
  std::string head_;
  bool corked_ = false;
  std::uint64_t file_sent_ = 0;
  bool chunked_ = false;              // the streamed body goes out in chunks
  std::uint64_t stream_sent_ = 0;     // streamed body bytes sent
  std::vector<std::string> sending_;  // streamed pieces being written
  std::vector<asio::const_buffer> stream_bufs_;
  std::vector<std::string> chunk_heads_;
  std::shared_ptr<Connection> waiting_self_;  // kept while waiting for the writer

  void set_deadline(Clock::time_point at);
  void arm(Clock::time_point at);
  void on_timer();
  void close_stream();
  void shut();
  char* chunk();
  void enter(Phase next);
  void release_memory();

  void next_request();
  void read_head(bool restart);
  void parse(bool head);
  void read_more(bool head);
  void on_head(error_code ec);
  bool framing_ok();
  BodyPolicy run_policy();
  std::optional<Response> run_handler(bool* declined = nullptr);
  void on_policy(BodyPolicy p);
  void read_body();
  void on_body(error_code ec);
  void dispatch();
  void to_pool();
  void parked(std::uint64_t no, Clock::time_point until);
  void wake(std::uint64_t no);
  void end_park();
  void watch_gone(std::shared_ptr<std::atomic<bool>> gone, std::uint64_t no);
  void answer_error(int status, std::string text);
  void finish();
  void linger();
  void drain_more();

  void write_response();
  void start_stream();
  void pump();
  void end_stream();
  void send_file();
  std::size_t send_more(const std::array<asio::const_buffer, 3>& bufs);
  void cork(bool on);
};

}  // namespace vl::http::detail
