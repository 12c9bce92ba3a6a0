// Throughput of the streaming relay proxy. A source and a sink on loopback are
// joined three ways:
//   ours   the client's relay proxy (the code of desktop/src/relay) and the
//          benchmark relay (TLS 1.3, WebSocket; bench_relay.h);
//   like   the same exchange with no proxy logic: a minimal tunnel written with
//          Boost.Beast (WebSocket client over TLS, one binary message per read
//          of up to 16 KiB, each relay message written whole) to the same relay;
//   plain  a plain loopback forwarder (16 KiB reads, one write each).
// All run in the same process, in turns whose order rotates every round, with
// 1 and 8 connections at once, the given volume each way split over the
// connections. ours/plain is what a user gets against no relay at all;
// ours/like separates our code's cost from the cost of TLS and framing.
//
//   vl_relay_bench --cert relay.pem --key relay-key.pem --ca ca.pem [--mib 256] [--rounds 3]
//                  [--variants ours,like,plain] [--connections 1,8]
//
// Prints one JSON object per measurement, then the medians, their ratios and
// the load average.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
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
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_relay.h"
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

// Threads carry their role's name, so a per-thread profile tells them apart
// from the proxy's own (which keep the program's name).
void name_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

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

void accept_forever(int listener, void (*serve)(int), const char* name) {
  std::thread([listener, serve, name] {
    for (;;) {
      int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::thread([serve, fd, name] {
        name_thread(name);
        serve(fd);
      }).detach();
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
  std::thread up([&] {
    name_thread("bench-plain");
    pump(client, target);
  });
  pump(target, client);
  up.join();
  ::close(client);
  ::close(target);
}

// (c) The like-for-like tunnel: what the proxy does on the wire, written the
// plain way with Boost.Beast, without its policy, limits or accept loop.
net::ip::port_type g_relay_port = 0;

struct LikeTunnel {
  tcp::socket client;
  ws::stream<net::ssl::stream<tcp::socket>> relay;
  std::atomic<bool> ended{false};

  LikeTunnel(tcp::socket c, net::ssl::context& tls) : client(std::move(c)), relay(client.get_executor(), tls) {}

  void end() {
    if (ended.exchange(true)) return;
    boost::system::error_code ec;
    beast::get_lowest_layer(relay).close(ec);
    client.close(ec);
  }

  // Each coroutine holds the tunnel through its own parameter: one spawned
  // onto a strand may start after the caller's hold is gone.
  net::awaitable<void> open(std::shared_ptr<LikeTunnel> self) {
    try {
      std::string head;
      co_await net::async_read_until(client, net::dynamic_buffer(head), "\r\n\r\n", net::use_awaitable);
      co_await beast::get_lowest_layer(relay).async_connect(
          tcp::endpoint(net::ip::address_v4::loopback(), g_relay_port), net::use_awaitable);
      SSL_set_tlsext_host_name(relay.next_layer().native_handle(), "localhost");
      SSL_set1_host(relay.next_layer().native_handle(), "localhost");
      co_await relay.next_layer().async_handshake(net::ssl::stream_base::client, net::use_awaitable);
      relay.set_option(ws::stream_base::decorator([](ws::request_type& r) {
        r.set("authorization", "Bearer 0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF");
      }));
      co_await relay.async_handshake("localhost", "/music/player?host=bench.deezer.com", net::use_awaitable);
      relay.binary(true);
      relay.auto_fragment(false);
      relay.write_buffer_bytes(kForwardRead);
      relay.read_message_max(64u << 20);
      client.set_option(tcp::no_delay(true));
      static constexpr std::string_view kOk = "HTTP/1.1 200 Connection Established\r\n\r\n";
      co_await net::async_write(client, net::buffer(kOk.data(), kOk.size()), net::use_awaitable);
    } catch (const std::exception&) {
      end();
      co_return;
    }
    net::co_spawn(relay.get_executor(), up(self), net::detached);
    net::co_spawn(relay.get_executor(), down(self), net::detached);
  }

  net::awaitable<void> up(std::shared_ptr<LikeTunnel>) {
    std::vector<char> buf(kForwardRead);
    try {
      for (;;) {
        std::size_t n = co_await client.async_read_some(net::buffer(buf), net::use_awaitable);
        co_await relay.async_write(net::buffer(buf.data(), n), net::use_awaitable);
      }
    } catch (const std::exception&) {
    }
    end();
  }

  net::awaitable<void> down(std::shared_ptr<LikeTunnel>) {
    beast::flat_buffer buf;
    try {
      for (;;) {
        co_await relay.async_read(buf, net::use_awaitable);
        co_await net::async_write(client, buf.data(), net::use_awaitable);
        buf.consume(buf.size());
      }
    } catch (const std::exception&) {
    }
    end();
  }
};

net::awaitable<void> like_accept(tcp::acceptor& acceptor, net::ssl::context& tls) {
  for (;;) {
    tcp::socket s(net::make_strand(acceptor.get_executor()));
    co_await acceptor.async_accept(s, net::use_awaitable);
    auto tunnel = std::make_shared<LikeTunnel>(std::move(s), tls);
    net::co_spawn(tunnel->relay.get_executor(), tunnel->open(tunnel), net::detached);
  }
}

// A connection of the measuring client: through a proxy (CONNECT and its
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
      name_thread("bench-source");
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

std::string load_average() {
  std::FILE* f = std::fopen("/proc/loadavg", "r");
  char line[128] = "";
  if (f) {
    if (!std::fgets(line, sizeof line, f)) line[0] = 0;
    std::fclose(f);
  }
  std::string text(line);
  return text.substr(0, text.find(' '));
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> opt{
      {"--mib", "256"}, {"--rounds", "3"}, {"--variants", "ours,like,plain"}, {"--connections", "1,8"}};
  for (int i = 1; i + 1 < argc; i += 2) opt[argv[i]] = argv[i + 1];
  if (!opt.contains("--cert") || !opt.contains("--key") || !opt.contains("--ca")) {
    std::fprintf(stderr,
                 "usage: %s --cert C --key K --ca CA [--mib 256] [--rounds 3] [--variants ours,like,plain] "
                 "[--connections 1,8]\n",
                 argv[0]);
    return 2;
  }
  const std::uint64_t total = std::stoull(opt["--mib"]) << 20;
  const int rounds = std::stoi(opt["--rounds"]);
  auto items = [&](const char* name) {
    std::vector<std::string> out;
    std::stringstream list(opt[name]);
    for (std::string v; std::getline(list, v, ',');) out.push_back(v);
    return out;
  };
  const std::vector<std::string> variants = items("--variants");
  std::vector<std::size_t> connection_counts;
  for (const auto& c : items("--connections")) connection_counts.push_back(std::stoul(c));
  const std::string load_before = load_average();

  int target_listener = listen_loopback(g_target_port);
  accept_forever(target_listener, serve_target, "bench-target");
  std::uint16_t forwarder_port;
  accept_forever(listen_loopback(forwarder_port), serve_forwarder, "bench-plain");

  // The relay, on threads of its own: one context per thread, connections
  // dealt to them in turn, so the relay's thread hand-offs do not weigh on the
  // tunnels it serves and no thread carries more than its share.
  unsigned relay_threads = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u);
  net::ssl::context tls(net::ssl::context::tls_server);
  SSL_CTX_set_min_proto_version(tls.native_handle(), TLS1_3_VERSION);
  tls.use_certificate_chain_file(opt["--cert"]);
  tls.use_private_key_file(opt["--key"], net::ssl::context::pem);
  std::vector<net::io_context*> relay_contexts;
  for (unsigned i = 0; i < relay_threads; ++i) {
    auto* io = relay_contexts.emplace_back(new net::io_context(1));  // lives as long as its detached thread
    auto guard = net::make_work_guard(*io);
    std::thread([io, guard] {
      name_thread("bench-relay");
      io->run();
    }).detach();
  }
  tcp::acceptor relay_acceptor(*relay_contexts[0], tcp::endpoint(net::ip::address_v4::loopback(), 0));
  g_relay_port = relay_acceptor.local_endpoint().port();
  vl::bench::serve_relay(relay_acceptor, relay_contexts, tls.native_handle(), g_target_port);

  // The client's proxy, as music_transport starts it.
  static constexpr std::array<std::string_view, 1> kDomains{"deezer.com"};
  auto env = vl::relay::make_relay_env(vl::relay::RelayConfig{"localhost", g_relay_port, "/music/player", opt["--ca"]},
                                       kDomains);
  auto listener = vl::relay::bind_loopback_listener();
  if (!listener) {
    std::fprintf(stderr, "%s\n", listener.error().text.c_str());
    return 1;
  }
  std::uint16_t proxy_port = std::uint16_t(std::stoi(listener->address().substr(listener->address().rfind(':') + 1)));
  auto loop = vl::relay::start_relay_loop(
      std::move(*listener), vl::relay::SessionToken("0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF"), env);

  // The like-for-like tunnel, with as many I/O threads as the client's proxy has.
  net::io_context like_io;
  net::ssl::context like_tls(net::ssl::context::tls_client);
  SSL_CTX_set_min_proto_version(like_tls.native_handle(), TLS1_2_VERSION);
  like_tls.set_verify_mode(net::ssl::verify_peer);
  like_tls.load_verify_file(opt["--ca"]);
  tcp::acceptor like_acceptor(like_io, tcp::endpoint(net::ip::address_v4::loopback(), 0));
  const std::uint16_t like_port = like_acceptor.local_endpoint().port();
  net::co_spawn(like_io, like_accept(like_acceptor, like_tls), net::detached);
  const unsigned like_threads = vl::relay::relay_io_threads();
  for (unsigned i = 0; i < like_threads; ++i)
    std::thread([&like_io] {
      name_thread("bench-like");
      like_io.run();
    }).detach();

  auto port_of = [&](const std::string& variant) {
    return variant == "ours" ? proxy_port : variant == "like" ? like_port : forwarder_port;
  };

  // Turns in an order that rotates every round, so a busy moment of the
  // machine does not always fall on the same variant.
  std::map<std::string, std::vector<double>> rates;
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t k = 0; k < variants.size(); ++k) {
      const std::string& variant = variants[(round + k) % variants.size()];
      for (std::size_t conns : connection_counts) {
        std::vector<int> fds;
        for (std::size_t i = 0; i < conns; ++i) fds.push_back(open_connection(variant != "plain", port_of(variant)));
        for (char dir : {'u', 'd'}) {
          double s = measure(fds, dir, total);
          double mbs = double(total) / 1e6 / s;
          std::string key = variant + (dir == 'u' ? "_up_" : "_down_") + std::to_string(conns);
          rates[key].push_back(mbs);
          std::printf("{\"round\":%d,\"variant\":\"%s\",\"direction\":\"%s\",\"connections\":%zu,\"MB_s\":%.1f}\n",
                      round, variant.c_str(), dir == 'u' ? "up" : "down", conns, mbs);
          std::fflush(stdout);
        }
        for (int fd : fds) ::close(fd);
      }
    }
  }
  loop.abort();

  std::printf("{\"summary\":true,\"relay_threads\":%u,\"proxy_threads\":%u,\"mib_each_way\":%llu,\"rounds\":%d",
              relay_threads, like_threads, static_cast<unsigned long long>(total >> 20), rounds);
  for (const char* dir : {"up", "down"}) {
    for (std::size_t conns : connection_counts) {
      std::string suffix = std::string("_") + dir + "_" + std::to_string(conns);
      std::map<std::string, double> m;
      for (const auto& v : variants) {
        m[v] = median(rates[v + suffix]);
        std::printf(",\"%s%s\":%.1f", v.c_str(), suffix.c_str(), m[v]);
      }
      for (auto [a, b] : {std::pair{"ours", "plain"}, {"ours", "like"}, {"like", "plain"}})
        if (m.contains(a) && m.contains(b)) std::printf(",\"%s_vs_%s%s\":%.3f", a, b, suffix.c_str(), m[a] / m[b]);
    }
  }
  std::printf(",\"load_before\":%s,\"load_after\":%s}\n", load_before.c_str(), load_average().c_str());
  std::fflush(stdout);
  // Detached threads still run the I/O contexts: leave without destroying them.
  std::_Exit(0);
}
