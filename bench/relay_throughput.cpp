// Throughput of the streaming relay proxy. A source and a sink on loopback are
// joined (a) through the client's relay proxy (the code of desktop/src/music)
// and a benchmark relay (TLS 1.3, WebSocket, Boost.Beast) and (b) through a
// plain loopback forwarder (16 KiB reads, one write each). Both variants run
// in the same process, in alternating turns, with 1 and 8 connections at once,
// the given volume each way split over the connections.
//
//   vl_relay_bench --cert relay.pem --key relay-key.pem --ca ca.pem [--mib 256] [--rounds 3]
//
// Prints one JSON object per measurement, then the medians and their ratios.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "relay/listener.h"
#include "relay/runtime.h"
#include "relay/session_token.h"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
namespace http = beast::http;
using tcp = net::ip::tcp;

constexpr std::size_t kForwardRead = 16384;
constexpr std::size_t kClientBuffer = 256 * 1024;

[[noreturn]] void die(const char* what) {
  std::perror(what);
  std::exit(1);
}

int listen_loopback(std::uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 128) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    die("listen");
  port = ntohs(a.sin_port);
  return fd;
}

int connect_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) die("connect");
  return fd;
}

bool write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= std::size_t(w);
  }
  return true;
}

bool read_all(int fd, char* p, std::size_t n) {
  while (n > 0) {
    ssize_t r = ::read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= std::size_t(r);
  }
  return true;
}

// The far end: per request (one byte 'u' or 'd' and a count), takes the count
// of bytes and answers one byte, or sends the count of bytes.
void serve_target(int fd) {
  std::vector<char> buf(kClientBuffer, 'x');
  char head[9];
  while (read_all(fd, head, sizeof head)) {
    std::uint64_t n;
    std::memcpy(&n, head + 1, 8);
    if (head[0] == 'u') {
      while (n > 0) {
        ssize_t r = ::read(fd, buf.data(), std::min<std::uint64_t>(n, buf.size()));
        if (r <= 0) break;
        n -= std::uint64_t(r);
      }
      if (n > 0 || !write_all(fd, "k", 1)) break;
    } else {
      bool ok = true;
      while (ok && n > 0) {
        std::size_t w = std::min<std::uint64_t>(n, buf.size());
        ok = write_all(fd, buf.data(), w);
        n -= w;
      }
      if (!ok) break;
    }
  }
  ::close(fd);
}

void accept_forever(int listener, void (*serve)(int)) {
  std::thread([listener, serve] {
    for (;;) {
      int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::thread(serve, fd).detach();
    }
  }).detach();
}

std::uint16_t g_target_port = 0;

// (b) The plain forwarder: each direction reads up to 16 KiB and writes it
// whole; either end ending ends both.
void serve_forwarder(int client) {
  int target = connect_loopback(g_target_port);
  auto pump = [](int from, int to) {
    std::vector<char> buf(kForwardRead);
    for (;;) {
      ssize_t r = ::read(from, buf.data(), buf.size());
      if (r <= 0 || !write_all(to, buf.data(), std::size_t(r))) break;
    }
    ::shutdown(from, SHUT_RDWR);
    ::shutdown(to, SHUT_RDWR);
  };
  std::thread up(pump, client, target);
  pump(target, client);
  up.join();
  ::close(client);
  ::close(target);
}

// (a) The benchmark relay: TLS, the WebSocket opening, then the tunnel's
// binary messages to the target and the target's bytes back as messages.
struct RelaySession : std::enable_shared_from_this<RelaySession> {
  ws::stream<net::ssl::stream<tcp::socket>> socket;
  tcp::socket target;
  std::atomic<bool> ended{false};

  RelaySession(tcp::socket s, net::ssl::context& tls) : socket(std::move(s), tls), target(socket.get_executor()) {}

  void end() {
    if (ended.exchange(true)) return;
    boost::system::error_code ec;
    beast::get_lowest_layer(socket).close(ec);
    target.close(ec);
  }

  net::awaitable<void> open() {
    auto self = shared_from_this();
    try {
      co_await socket.next_layer().async_handshake(net::ssl::stream_base::server, net::use_awaitable);
      beast::flat_buffer buf;
      http::request<http::string_body> req;
      co_await http::async_read(socket.next_layer(), buf, req, net::use_awaitable);
      socket.binary(true);
      socket.auto_fragment(false);
      socket.read_message_max(64u << 20);
      co_await socket.async_accept(req, net::use_awaitable);
      co_await target.async_connect(tcp::endpoint(net::ip::address_v4::loopback(), g_target_port), net::use_awaitable);
      target.set_option(tcp::no_delay(true));
    } catch (const std::exception&) {
      end();
      co_return;
    }
    net::co_spawn(socket.get_executor(), self->to_target(), net::detached);
    net::co_spawn(socket.get_executor(), self->to_tunnel(), net::detached);
  }

  net::awaitable<void> to_target() {
    auto self = shared_from_this();
    beast::flat_buffer buf;
    try {
      for (;;) {
        co_await socket.async_read(buf, net::use_awaitable);
        co_await net::async_write(target, buf.data(), net::use_awaitable);
        buf.consume(buf.size());
      }
    } catch (const std::exception&) {
    }
    end();
  }

  net::awaitable<void> to_tunnel() {
    auto self = shared_from_this();
    std::vector<char> buf(kForwardRead);
    try {
      for (;;) {
        std::size_t n = co_await target.async_read_some(net::buffer(buf), net::use_awaitable);
        co_await socket.async_write(net::buffer(buf.data(), n), net::use_awaitable);
      }
    } catch (const std::exception&) {
    }
    end();
  }
};

net::awaitable<void> relay_accept(net::io_context& io, tcp::acceptor& acceptor, net::ssl::context& tls) {
  for (;;) {
    tcp::socket s(net::make_strand(io));
    co_await acceptor.async_accept(s, net::use_awaitable);
    auto session = std::make_shared<RelaySession>(std::move(s), tls);
    net::co_spawn(session->socket.get_executor(), session->open(), net::detached);
  }
}

// A connection of the measuring client: through the proxy (CONNECT and its
// 200) or straight to the forwarder.
int open_connection(bool through_relay, std::uint16_t port) {
  int fd = connect_loopback(port);
  if (!through_relay) return fd;
  static constexpr std::string_view kHead =
      "CONNECT bench.deezer.com:443 HTTP/1.1\r\nHost: bench.deezer.com:443\r\n\r\n";
  static constexpr std::string_view kOk = "HTTP/1.1 200 Connection Established\r\n\r\n";
  char answer[kOk.size()];
  if (!write_all(fd, kHead.data(), kHead.size()) || !read_all(fd, answer, sizeof answer) ||
      std::string_view(answer, sizeof answer) != kOk) {
    std::fprintf(stderr, "the proxy did not open a tunnel\n");
    std::exit(1);
  }
  return fd;
}

// One direction over every connection at once; seconds from the common start
// until the last connection is done.
double measure(const std::vector<int>& fds, char direction, std::uint64_t total) {
  std::uint64_t each = total / fds.size();
  std::barrier start(std::ptrdiff_t(fds.size() + 1));
  std::vector<std::thread> threads;
  for (int fd : fds) {
    threads.emplace_back([&, fd] {
      std::vector<char> buf(kClientBuffer, 'y');
      char head[9] = {direction};
      std::memcpy(head + 1, &each, 8);
      start.arrive_and_wait();
      bool ok = write_all(fd, head, sizeof head);
      std::uint64_t n = each;
      if (direction == 'u') {
        while (ok && n > 0) {
          std::size_t w = std::min<std::uint64_t>(n, buf.size());
          ok = write_all(fd, buf.data(), w);
          n -= w;
        }
        char ack;
        ok = ok && read_all(fd, &ack, 1);
      } else {
        while (ok && n > 0) {
          ssize_t r = ::read(fd, buf.data(), std::min<std::uint64_t>(n, buf.size()));
          ok = r > 0;
          if (ok) n -= std::uint64_t(r);
        }
      }
      if (!ok) {
        std::fprintf(stderr, "a connection ended early\n");
        std::exit(1);
      }
    });
  }
  auto t0 = std::chrono::steady_clock::now();
  start.arrive_and_wait();
  for (auto& t : threads) t.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> opt{{"--mib", "256"}, {"--rounds", "3"}};
  for (int i = 1; i + 1 < argc; i += 2) opt[argv[i]] = argv[i + 1];
  if (!opt.contains("--cert") || !opt.contains("--key") || !opt.contains("--ca")) {
    std::fprintf(stderr, "usage: %s --cert C --key K --ca CA [--mib 256] [--rounds 3]\n", argv[0]);
    return 2;
  }
  const std::uint64_t total = std::stoull(opt["--mib"]) << 20;
  const int rounds = std::stoi(opt["--rounds"]);

  int target_listener = listen_loopback(g_target_port);
  accept_forever(target_listener, serve_target);
  std::uint16_t forwarder_port;
  accept_forever(listen_loopback(forwarder_port), serve_forwarder);

  // The relay, on threads of its own.
  net::io_context relay_io;
  net::ssl::context tls(net::ssl::context::tls_server);
  SSL_CTX_set_min_proto_version(tls.native_handle(), TLS1_3_VERSION);
  tls.use_certificate_chain_file(opt["--cert"]);
  tls.use_private_key_file(opt["--key"], net::ssl::context::pem);
  tcp::acceptor acceptor(relay_io, tcp::endpoint(net::ip::address_v4::loopback(), 0));
  net::co_spawn(relay_io, relay_accept(relay_io, acceptor, tls), net::detached);
  unsigned relay_threads = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u);
  for (unsigned i = 0; i < relay_threads; ++i) std::thread([&relay_io] { relay_io.run(); }).detach();

  // The client's proxy, as music_transport starts it.
  static constexpr std::array<std::string_view, 1> kDomains{"deezer.com"};
  auto env = vl::relay::make_relay_env(
      vl::relay::RelayConfig{"localhost", acceptor.local_endpoint().port(), "/music/player", opt["--ca"]}, kDomains);
  auto listener = vl::relay::bind_loopback_listener();
  if (!listener) {
    std::fprintf(stderr, "%s\n", listener.error().text.c_str());
    return 1;
  }
  std::uint16_t proxy_port = std::uint16_t(std::stoi(listener->address().substr(listener->address().rfind(':') + 1)));
  auto loop = vl::relay::start_relay_loop(
      std::move(*listener), vl::relay::SessionToken("0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF"), env);

  // Alternating turns: the variant that goes first changes every round.
  std::map<std::string, std::vector<double>> rates;
  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < 2; ++k) {
      bool relay = (round + k) % 2 == 0;
      for (std::size_t conns : {1u, 8u}) {
        std::vector<int> fds;
        for (std::size_t i = 0; i < conns; ++i)
          fds.push_back(open_connection(relay, relay ? proxy_port : forwarder_port));
        for (char dir : {'u', 'd'}) {
          double s = measure(fds, dir, total);
          double mbs = double(total) / 1e6 / s;
          std::string key =
              std::string(relay ? "relay" : "direct") + (dir == 'u' ? "_up_" : "_down_") + std::to_string(conns);
          rates[key].push_back(mbs);
          std::printf("{\"round\":%d,\"variant\":\"%s\",\"direction\":\"%s\",\"connections\":%zu,\"MB_s\":%.1f}\n",
                      round, relay ? "relay" : "direct", dir == 'u' ? "up" : "down", conns, mbs);
          std::fflush(stdout);
        }
        for (int fd : fds) ::close(fd);
      }
    }
  }
  loop.abort();

  std::printf("{\"summary\":true,\"relay_threads\":%u,\"mib_each_way\":%llu", relay_threads,
              static_cast<unsigned long long>(total >> 20));
  for (const char* dir : {"up", "down"}) {
    for (int conns : {1, 8}) {
      std::string suffix = std::string("_") + dir + "_" + std::to_string(conns);
      double r = median(rates["relay" + suffix]), d = median(rates["direct" + suffix]);
      std::printf(",\"relay%s\":%.1f,\"direct%s\":%.1f,\"ratio%s\":%.3f", suffix.c_str(), r, suffix.c_str(), d,
                  suffix.c_str(), r / d);
    }
  }
  std::printf("}\n");
  std::fflush(stdout);
  // Detached threads still run the I/O contexts: leave without destroying them.
  std::_Exit(0);
}
