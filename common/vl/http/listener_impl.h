#pragma once
// The listener's shared state: the acceptor, the I/O threads' contexts with
// their idle lists, the handler pool and the counts every connection keeps.
// Internal to the transport.
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vl/http/handler_pool.h"
#include "vl/http/server.h"

namespace vl::http {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

namespace detail {

class Connection;

// A kept-alive connection waiting for its next request.
struct IdleEntry {
  Clock::time_point since;
  std::weak_ptr<Connection> conn;
  bool doomed = false;  // chosen to make room; its close is on its way
};

}  // namespace detail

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
    std::list<detail::IdleEntry> idle;  // longest idle first
    asio::io_context ctx{1};
  };
  std::vector<std::unique_ptr<Worker>> workers;
  std::size_t next_worker = 0;  // used by the accepting thread only
  std::size_t cap = 0;
  std::chrono::milliseconds backoff{0};
  std::optional<detail::HandlerPool> pool;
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

}  // namespace vl::http
