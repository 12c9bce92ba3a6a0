#include "vl/http/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <thread>

namespace {

TEST(HttpDate, FormatsAndParsesEveryForm) {
  EXPECT_EQ(vl::http::http_date(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", true},
      {"Sunday, 06-Nov-94 08:49:37 GMT", true},
      {"Sun Nov  6 08:49:37 1994", true},
      {"Sun, 06 Nov 1994 08:49:37 UTC", false},
      {"yesterday", false},
      {"", false},
  };
  for (const auto& c : cases) {
    std::int64_t t = 0;
    EXPECT_EQ(vl::http::parse_http_date(c.text, t), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(t, 784111777) << c.text;
    }
  }
}

std::string exchange(int port, const std::string& raw) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(std::uint16_t(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return "connect failed";
  ::send(fd, raw.data(), raw.size(), 0);
  ::shutdown(fd, SHUT_WR);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, std::size_t(n));
  ::close(fd);
  return out;
}

TEST(Listener, AnswersKeepsAliveAndRefusesBrokenHeads) {
  vl::http::Handler h;
  h.handle = [](vl::http::Request& req, vl::http::Response& res) {
    res.set("Content-Type", "text/plain");
    res.body = req.method + " " + req.target + " " + std::to_string(req.body.size()) +
               (req.body_too_large ? " big" : "");
  };
  h.policy = [](const vl::http::Request&) {
    vl::http::BodyPolicy p;
    p.limit = 4;
    return p;
  };
  auto bound = vl::http::Listener::bind("127.0.0.1:0", {}, h);
  ASSERT_TRUE(bound.has_value()) << bound.error().text;
  auto listener = std::move(*bound);
  auto addr = listener->address();
  int port = std::stoi(addr.substr(addr.rfind(':') + 1));
  std::thread t([&] { (void)listener->run(); });

  auto two = exchange(port,
                      "GET /a HTTP/1.1\r\nHost: x\r\n\r\n"
                      "POST /b HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nabcd");
  EXPECT_NE(two.find("GET /a 0"), std::string::npos) << two;
  EXPECT_NE(two.find("POST /b 4"), std::string::npos) << two;
  EXPECT_NE(two.find("Content-Length: 8\r\n"), std::string::npos) << two;

  auto big = exchange(port, "POST /c HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nabcde");
  EXPECT_NE(big.find("POST /c 0 big"), std::string::npos) << big;
  EXPECT_NE(big.find("Connection: close"), std::string::npos) << big;

  auto chunked = exchange(port, "POST /d HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n3\r\ndef\r\n0\r\n\r\n");
  EXPECT_NE(chunked.find("POST /d 3 big"), std::string::npos) << chunked;

  auto broken = exchange(port, "GARBAGE\r\n\r\n");
  EXPECT_EQ(broken.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << broken;

  auto head = exchange(port, "HEAD /e HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_NE(head.find("Content-Length: 9\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n") << head;

  listener->stop();
  t.join();
}

TEST(Listener, SendsFileRegionsWhole) {
  char path[] = "/tmp/vl-file-XXXXXX";
  int fd = ::mkstemp(path);
  std::string content;
  for (int i = 0; i < (9 << 20) / 16; ++i) content += "0123456789abcdef";
  ASSERT_EQ(::write(fd, content.data(), content.size()), ssize_t(content.size()));
  ::close(fd);
  vl::http::Handler h;
  h.handle = [&](vl::http::Request& req, vl::http::Response& res) {
    auto f = std::make_shared<vl::http::File>();
    f->fd = ::open(path, O_RDONLY | O_CLOEXEC);
    f->offset = req.target == "/part" ? 3 : 0;
    f->length = req.target == "/part" ? 5 : content.size();
    res.file = f;
  };
  auto bound = vl::http::Listener::bind("127.0.0.1:0", {}, h);
  ASSERT_TRUE(bound.has_value());
  auto listener = std::move(*bound);
  auto addr = listener->address();
  int port = std::stoi(addr.substr(addr.rfind(':') + 1));
  std::thread t([&] { (void)listener->run(); });
  auto whole = exchange(port, "GET /all HTTP/1.1\r\nHost: x\r\n\r\nGET /part HTTP/1.1\r\nHost: x\r\n\r\n");
  auto first = whole.find("\r\n\r\n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(whole.substr(first + 4, content.size()), content);
  EXPECT_EQ(whole.substr(whole.size() - 5), "34567");
  listener->stop();
  t.join();
  std::remove(path);
}

TEST(Listener, IdleAndReadDeadlines) {
  vl::http::Options o;
  o.idle = std::chrono::seconds(3);
  o.read = std::chrono::seconds(1);
  vl::http::Handler h;
  h.handle = [](vl::http::Request&, vl::http::Response&) {};
  auto bound = vl::http::Listener::bind("127.0.0.1:0", o, h);
  ASSERT_TRUE(bound.has_value());
  auto listener = std::move(*bound);
  auto addr = listener->address();
  int port = std::stoi(addr.substr(addr.rfind(':') + 1));
  std::thread t([&] { (void)listener->run(); });
  struct Case {
    std::string send;
    int min_ms, max_ms;
  } cases[] = {
      {"", 900, 2500},                                      // new connection: the read time
      {"GET / HTTP/1.1\r\n", 900, 2500},                    // unfinished head
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", 2900, 5000},  // kept alive: the idle time
  };
  for (const auto& c : cases) {
    const std::string& partial = c.send;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(std::uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    if (!partial.empty()) ::send(fd, partial.data(), partial.size(), 0);
    auto began = std::chrono::steady_clock::now();
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
    }
    EXPECT_EQ(n, 0);  // closed by the server
    auto waited = std::chrono::steady_clock::now() - began;
    EXPECT_GE(waited, std::chrono::milliseconds(c.min_ms)) << c.send;
    EXPECT_LT(waited, std::chrono::milliseconds(c.max_ms)) << c.send;
    ::close(fd);
  }
  listener->stop();
  t.join();
}

}  // namespace
