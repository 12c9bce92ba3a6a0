// The listener: binds, accepts within the connection cap (making room by
// closing the longest-idle connection), and runs the I/O threads.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <cerrno>
#include <thread>

#include "vl/http/connection.h"
#include "vl/http/listener_impl.h"

namespace vl::http {
namespace {

constexpr std::chrono::milliseconds kAcceptBackoffMax{1000};
// The shortest slice the kernel allows.
constexpr std::chrono::nanoseconds kIoSlice = std::chrono::microseconds(100);

void set_cloexec(int fd) {
  int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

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

struct SchedAttr {  // the kernel's struct sched_attr, first version
  std::uint32_t size;
  std::uint32_t sched_policy;
  std::uint64_t sched_flags;
  std::int32_t sched_nice;
  std::uint32_t sched_priority;
  std::uint64_t sched_runtime;
  std::uint64_t sched_deadline;
  std::uint64_t sched_period;
};

// I/O threads run briefly and often. A short slice lets one woken for a
// request take the processor at once from a thread that runs long (a
// handler's hashing, say) instead of at the end of that thread's slice.
void short_slice() {
  SchedAttr attr{};
  attr.size = sizeof attr;
  attr.sched_policy = 0;  // SCHED_OTHER, at the nice value it has
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, 0);
  if (errno != 0) return;
  attr.sched_nice = nice;
  attr.sched_runtime = kIoSlice.count();
  (void)::syscall(SYS_sched_setattr, 0, &attr, 0);  // an older kernel keeps its slice
}

}  // namespace

// Picks the connection that has waited longest for its next request, across
// every I/O thread, and has its thread close it. False when none is idle.
bool Listener::Impl::evict_longest_idle() {
  std::vector<std::unique_lock<std::mutex>> locks;
  locks.reserve(workers.size());
  for (auto& w : workers) locks.emplace_back(w->idle_mu);
  detail::IdleEntry* oldest = nullptr;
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
      auto conn = std::make_shared<detail::Connection>(*this, w, std::move(socket));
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
  for (auto& w : impl_->workers)
    threads.emplace_back([ctx = &w->ctx] {
      short_slice();
      run_context(*ctx);
    });
  run_context(impl_->ioc);
  impl_->stop_all();
  for (auto& t : threads) t.join();
  std::lock_guard lock(impl_->failure_mu);
  if (impl_->failure) return vl::fail(*impl_->failure);
  return {};
}

void Listener::stop() { impl_->stop_all(); }

}  // namespace vl::http
