#include "vl/http/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "vl/http/handler_pool.h"
#include "vl/http/test_sockets.h"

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
  int fd = vl::http::testing::connect_loopback(port);
  if (fd < 0) return "connect failed";
  ::send(fd, raw.data(), raw.size(), 0);
  ::shutdown(fd, SHUT_WR);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, std::size_t(n));
  ::close(fd);
  return out;
}

// A listener on a system port, run on its own thread until the test ends.
struct Running {
  std::unique_ptr<vl::http::Listener> listener;
  std::thread thread;
  int port = 0;
  Running(vl::http::Options o, vl::http::Handler h) {
    auto bound = vl::http::Listener::bind("127.0.0.1:0", o, std::move(h));
    EXPECT_TRUE(bound.has_value());
    listener = std::move(*bound);
    auto addr = listener->address();
    port = std::stoi(addr.substr(addr.rfind(':') + 1));
    thread = std::thread([this] { (void)listener->run(); });
  }
  ~Running() {
    listener->stop();
    thread.join();
  }
};

// Every task handed over runs once, those still queued at join included,
// whichever thread hands them over.
TEST(HandlerPool, RunsEveryTaskQueuedBeforeItsJoin) {
  std::atomic<int> ran{0};
  {
    vl::http::detail::HandlerPool pool(3);
    std::vector<std::thread> posters;
    for (int p = 0; p < 4; ++p)
      posters.emplace_back([&] {
        for (int i = 0; i < 500; ++i) pool.post([&] { ++ran; });
      });
    for (auto& t : posters) t.join();
    pool.post([] { throw std::runtime_error("a task fails"); });
    pool.post([&] { ++ran; });
    pool.join();
    EXPECT_EQ(ran, 2001);
  }
  EXPECT_EQ(ran, 2001);
}

TEST(Listener, AnswersKeepsAliveAndRefusesBrokenHeads) {
  vl::http::Handler h;
  h.handle = [](vl::http::Request& req, vl::http::Response& res) {
    res.set("Content-Type", "text/plain");
    res.body =
        req.method + " " + req.target + " " + std::to_string(req.body.size()) + (req.body_too_large ? " big" : "");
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

  auto chunked = exchange(
      port, "POST /d HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n3\r\ndef\r\n0\r\n\r\n");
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
  Running run({}, h);
  const int port = run.port;
  auto whole = exchange(port, "GET /all HTTP/1.1\r\nHost: x\r\n\r\nGET /part HTTP/1.1\r\nHost: x\r\n\r\n");
  auto first = whole.find("\r\n\r\n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(whole.substr(first + 4, content.size()), content);
  EXPECT_EQ(whole.substr(whole.size() - 5), "34567");
  std::remove(path);
}

// An answer kept by the program goes out after the body and before the
// file region, every time it is given, and counts in the length.
TEST(Listener, SendsKeptAnswersAfterTheBodyAndBeforeTheFile) {
  char path[] = "/tmp/vl-file-XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_EQ(::write(fd, "0123456789", 10), 10);
  ::close(fd);
  auto kept = std::make_shared<const std::string>("kept");
  vl::http::Handler h;
  h.handle = [&](vl::http::Request& req, vl::http::Response& res) {
    res.kept = kept;
    if (req.target == "/body") res.body = "body:";
    if (req.target == "/file") {
      auto f = std::make_shared<vl::http::File>();
      f->fd = ::open(path, O_RDONLY | O_CLOEXEC);
      f->offset = 3;
      f->length = 5;
      res.body = "body:";
      res.file = f;
    }
  };
  Running run({}, h);
  const int port = run.port;
  const struct {
    const char* target;
    std::string body;
  } cases[] = {{"/kept", "kept"}, {"/body", "body:kept"}, {"/file", "body:kept34567"}};
  std::string all;
  for (const auto& c : cases) all += std::string("GET ") + c.target + " HTTP/1.1\r\nHost: x\r\n\r\n";
  all += "HEAD /file HTTP/1.1\r\nHost: x\r\n\r\n";
  auto answers = exchange(port, all.c_str());  // not std::exchange by argument lookup
  std::size_t at = 0;
  for (const auto& c : cases) {
    auto head_end = answers.find("\r\n\r\n", at);
    ASSERT_NE(head_end, std::string::npos) << c.target << answers;
    std::string head = answers.substr(at, head_end - at);
    EXPECT_NE(head.find("Content-Length: " + std::to_string(c.body.size()) + "\r\n"), std::string::npos)
        << c.target << head;
    EXPECT_EQ(answers.substr(head_end + 4, c.body.size()), c.body) << c.target;
    at = head_end + 4 + c.body.size();
  }
  std::string head = answers.substr(at);
  EXPECT_NE(head.find("Content-Length: 14\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n") << head;
  EXPECT_EQ(kept.use_count(), 1);  // answers written let go of it
  std::remove(path);
}

// Handlers that write their bodies piece by piece from their own thread.
TEST(Listener, StreamsBodiesPieceByPiece) {
  std::atomic<int> head_wanted{-1};
  vl::http::Handler h;
  h.handle = [&](vl::http::Request& req, vl::http::Response& res) {
    res.set("Content-Type", "text/plain");
    const std::string& t = req.target;
    std::optional<std::uint64_t> length;
    if (t == "/length") length = 7;
    if (t == "/short") length = 10;
    auto out = res.stream(length);
    if (req.method == "HEAD") head_wanted = out->wanted();
    out->write("abc");
    if (t == "/cut") return;  // dropped unfinished
    if (t != "/short") out->write("defg");
    out->end();
  };
  Running run({}, h);
  const int port = run.port;

  // Chunked, then the connection serves the next request.
  auto two = exchange(port, "GET /chunked HTTP/1.1\r\nHost: x\r\n\r\nGET /length HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_NE(two.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << two;
  EXPECT_NE(two.find("\r\n\r\n3\r\nabc\r\n4\r\ndefg\r\n0\r\n\r\nHTTP/1.1 200"), std::string::npos) << two;
  EXPECT_EQ(two.substr(two.size() - 7), "abcdefg") << two;
  EXPECT_NE(two.find("Content-Length: 7\r\n"), std::string::npos) << two;

  // A body that stops early never looks whole: no closing chunk, or fewer
  // bytes than announced and the connection closed.
  auto cut = exchange(port, "GET /cut HTTP/1.1\r\nHost: x\r\n\r\nGET /length HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(cut.substr(cut.size() - 10), "\r\n3\r\nabc\r\n") << cut;
  auto short_body = exchange(port, "GET /short HTTP/1.1\r\nHost: x\r\n\r\nGET /length HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_NE(short_body.find("Content-Length: 10\r\n"), std::string::npos) << short_body;
  EXPECT_EQ(short_body.substr(short_body.size() - 7), "\r\n\r\nabc") << short_body;

  // HTTP/1.0 has no chunks: the close ends the body.
  auto old = exchange(port, "GET /chunked HTTP/1.0\r\n\r\n");
  EXPECT_EQ(old.find("Transfer-Encoding"), std::string::npos) << old;
  EXPECT_EQ(old.substr(old.size() - 11), "\r\n\r\nabcdefg") << old;

  auto head = exchange(port, "HEAD /chunked HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n") << head;
  // The head leaves before the handler looks at its writer: wait for it.
  for (int i = 0; i < 500 && head_wanted == -1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(head_wanted, 0);
}

// A client that stops reading holds the writer only until the stall time:
// the queue stays bounded, and the writer learns the body is no longer wanted.
// Alike for a body of unknown length and for an announced one, which the
// writer sends by itself while the socket takes it.
TEST(Listener, StreamEndsWhenTheClientStopsReading) {
  for (std::optional<std::uint64_t> length :
       {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(1ull << 40)}) {
    vl::http::Options o;
    o.stream_stall = std::chrono::seconds(1);
    std::atomic<std::uint64_t> written{0};
    std::atomic<bool> gave_up{false};
    vl::http::Handler h;
    h.handle = [&](vl::http::Request&, vl::http::Response& res) {
      auto out = res.stream(length);
      while (out->write(std::string(64 << 10, 'x'))) written += 64 << 10;
      gave_up = true;
    };
    Running run(o, h);
    int fd = vl::http::testing::connect_loopback(run.port);
    int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::string req = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    ::send(fd, req.data(), req.size(), 0);
    for (int i = 0; i < 600 && !gave_up; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(gave_up) << length.has_value();
    // What was taken from the writer is what the sockets hold plus the queue.
    EXPECT_LT(written.load(), std::uint64_t(32) << 20) << length.has_value();
    ::close(fd);
  }
}

// An announced body comes whole and in order, and the connection then serves
// its next request, however the writer's pieces meet the socket: more than
// the sockets hold while the client has not begun to read, or further apart
// in all than the stall time (which runs from the last byte the writer sent).
TEST(Listener, AnnouncedBodiesComeWholeHoweverTheWriterSends) {
  using namespace std::chrono_literals;
  struct Case {
    const char* target;
    std::size_t pieces, size;
    std::chrono::milliseconds gap;         // before each piece
    std::chrono::milliseconds first_read;  // the client waits this long before it reads
  };
  const Case cases[] = {
      {"/large", 256, 64 << 10, 0ms, 500ms},
      {"/slow", 12, 1000, 400ms, 0ms},
  };
  auto piece = [](std::size_t i, std::size_t size) { return std::string(size, char('a' + i % 26)); };
  vl::http::Options o;
  o.stream_stall = std::chrono::seconds(2);
  vl::http::Handler h;
  h.handle = [&](vl::http::Request& req, vl::http::Response& res) {
    if (req.target == "/next") {
      auto out = res.stream(2);
      out->write("ok");
      return out->end();
    }
    for (const auto& c : cases) {
      if (req.target != c.target) continue;
      auto out = res.stream(c.pieces * c.size);
      for (std::size_t i = 0; i < c.pieces; ++i) {
        std::this_thread::sleep_for(c.gap);
        if (!out->write(piece(i, c.size))) return;
      }
      out->end();
    }
  };
  Running run(o, h);
  for (const auto& c : cases) {
    int fd = vl::http::testing::connect_loopback(run.port);
    ASSERT_GE(fd, 0);
    std::string req =
        std::string("GET ") + c.target + " HTTP/1.1\r\nHost: x\r\n\r\nGET /next HTTP/1.1\r\nHost: x\r\n\r\n";
    ::send(fd, req.data(), req.size(), 0);
    ::shutdown(fd, SHUT_WR);
    std::this_thread::sleep_for(c.first_read);
    std::string got;
    char buf[16384];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, std::size_t(n));
    ::close(fd);
    std::string body;
    for (std::size_t i = 0; i < c.pieces; ++i) body += piece(i, c.size);
    auto start = got.find("\r\n\r\n");
    ASSERT_NE(start, std::string::npos) << c.target;
    EXPECT_NE(got.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos) << c.target;
    EXPECT_TRUE(got.compare(start + 4, body.size(), body) == 0) << c.target;
    const std::string rest = got.substr(std::min(got.size(), start + 4 + body.size()));
    EXPECT_TRUE(rest.starts_with("HTTP/1.1 200")) << c.target;
    EXPECT_TRUE(rest.ends_with("\r\n\r\nok")) << c.target;
  }
}

TEST(Listener, IdleAndReadDeadlines) {
  vl::http::Options o;
  // Far apart, so that a late wake-up on a busy machine cannot make the one
  // pass for the other.
  o.idle = std::chrono::seconds(6);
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
      {"", 1000, 5000},                                    // new connection: the read time
      {"GET / HTTP/1.1\r\n", 1000, 5000},                  // unfinished head
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", 6000, 15000},  // kept alive: the idle time
  };
  for (const auto& c : cases) {
    const std::string& partial = c.send;
    // Taken before the server can start its clock: a pause of this thread
    // after the connect or the send then cannot make the wait look short.
    auto began = std::chrono::steady_clock::now();
    int fd = vl::http::testing::connect_loopback(port);
    ASSERT_GE(fd, 0);
    if (!partial.empty()) ::send(fd, partial.data(), partial.size(), 0);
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

// A loopback connection whose reads give up after 10 s.
int connect_to(int port) {
  int fd = vl::http::testing::connect_loopback(port);
  if (fd < 0) return -1;
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

// Reads one answer: its head and as many body bytes as it announces (or up to the close).
std::string read_answer(int fd) {
  std::string out;
  char buf[4096];
  while (true) {
    auto end = out.find("\r\n\r\n");
    if (end != std::string::npos) {
      auto cl = out.find("Content-Length: ");
      std::size_t len = cl == std::string::npos ? 0 : std::stoul(out.substr(cl + 16));
      if (out.size() >= end + 4 + len) return out;
    }
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return out;
    out.append(buf, std::size_t(n));
  }
}

TEST(Listener, AnswersGivenLaterFromAnotherThread) {
  vl::http::Handler h;
  std::vector<std::thread> helpers;
  std::mutex mu;
  h.handle = [&](vl::http::Request& req, vl::http::Response& res) {
    auto later = std::make_shared<vl::http::Later>(res.defer());
    std::string target = req.target;
    std::lock_guard lock(mu);
    helpers.emplace_back([later, target] {
      if (target == "/dropped") return;  // never sent: the listener answers 500
      vl::http::Response r;
      r.body = "later " + target;
      later->send(std::move(r));
    });
  };
  {
    Running run({}, h);
    auto both = exchange(run.port, "GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /dropped HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_NE(both.find("later /a"), std::string::npos) << both;
    EXPECT_NE(both.find("HTTP/1.1 500 "), std::string::npos) << both;
  }
  for (auto& t : helpers) t.join();
}

TEST(Listener, TriesAnAnswerAtOnceAndElseHandsTheRequestToThePool) {
  vl::http::Options o;
  o.io_threads = 1;
  std::mutex mu;
  std::thread::id io, at_once, pooled;
  vl::http::Handler h;
  h.note = [&](const vl::http::Request&) -> std::shared_ptr<vl::http::Note> {
    std::lock_guard lock(mu);
    io = std::this_thread::get_id();
    return nullptr;
  };
  h.try_handle = [&](vl::http::Request& req, vl::http::Response& res) {
    if (req.target == "/busy") return false;  // as a lock held by a writer would make it
    if (req.target == "/throws") throw std::runtime_error("fails");
    std::lock_guard lock(mu);
    at_once = std::this_thread::get_id();
    res.body = "at once " + req.target;
    return true;
  };
  h.handle = [&](vl::http::Request& req, vl::http::Response& res) {
    std::lock_guard lock(mu);
    pooled = std::this_thread::get_id();
    res.body = "pooled " + req.method + " " + req.target + " " + req.body;
  };
  Running run(o, h);
  struct Case {
    const char* request;
    const char* answer;
    bool on_io_thread;
  } cases[] = {
      {"GET /free HTTP/1.1\r\nHost: x\r\n\r\n", "at once /free", true},
      // Declined: the whole request, body included, reaches the pooled handler.
      {"POST /busy HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nabcd", "pooled POST /busy abcd", false},
      {"GET /throws HTTP/1.1\r\nHost: x\r\n\r\n", "500 Internal Server Error", true},
  };
  for (const auto& c : cases) {
    {
      std::lock_guard lock(mu);
      at_once = pooled = {};
    }
    // Twice on one kept-alive connection: the answer leaves the connection ready for the next.
    const std::string twice = std::string(c.request) + c.request;
    auto both = exchange(run.port, twice);
    auto first = both.find(c.answer);
    EXPECT_NE(first, std::string::npos) << c.request << both;
    EXPECT_NE(both.find(c.answer, first + 1), std::string::npos) << c.request << both;
    std::lock_guard lock(mu);
    if (std::string_view(c.answer).starts_with("at once")) {
      EXPECT_EQ(at_once, io) << c.request;
    }
    if (c.on_io_thread) {
      EXPECT_EQ(pooled, std::thread::id{}) << c.request;
    } else {
      EXPECT_TRUE(pooled != std::thread::id{} && pooled != io) << c.request;
    }
  }
}

TEST(Listener, AnswerDecidedFromTheHeadLeavesTheBodyUnread) {
  vl::http::Handler h;
  std::atomic<int> handled{0};
  h.policy = [](const vl::http::Request& head) {
    vl::http::BodyPolicy p;
    if (head.target == "/no") {
      vl::http::Response r;
      r.status = 403;
      r.body = "refused";
      p.answer = std::move(r);
    }
    return p;
  };
  h.handle = [&](vl::http::Request&, vl::http::Response&) { ++handled; };
  Running run({}, h);
  int fd = connect_to(run.port);
  ASSERT_GE(fd, 0);
  // A body far larger than any limit is announced and never sent.
  std::string head = "POST /no HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000000\r\n\r\n";
  ::send(fd, head.data(), head.size(), 0);
  auto answer = read_answer(fd);
  EXPECT_EQ(answer.rfind("HTTP/1.1 403 ", 0), 0u) << answer;
  EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
  EXPECT_EQ(handled, 0);
  ::close(fd);
}

TEST(Listener, BodiesInMemoryShareOneBudget) {
  vl::http::Options o;
  o.body_memory = 10;
  vl::http::Handler h;
  h.policy = [](const vl::http::Request&) { return vl::http::BodyPolicy{}; };
  h.handle = [](vl::http::Request& req, vl::http::Response& res) { res.body = req.body; };
  Running run(o, h);
  // The first body's 8 bytes are promised and not yet sent (the 100 Continue
  // says they have their share); the second's 8 would pass the budget and
  // are refused unread.
  int first = connect_to(run.port);
  std::string head = "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 8\r\n";
  std::string wait = head + "Expect: 100-continue\r\n\r\n";
  ::send(first, wait.data(), wait.size(), 0);
  char buf[64];
  ssize_t n = ::recv(first, buf, sizeof buf, 0);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, std::size_t(n)), "HTTP/1.1 100 Continue\r\n\r\n");
  int second = connect_to(run.port);
  std::string full = head + "\r\n12345678";
  ::send(second, full.data(), full.size(), 0);
  auto refused = read_answer(second);
  EXPECT_EQ(refused.rfind("HTTP/1.1 503 ", 0), 0u) << refused;
  ::close(second);
  ::send(first, "abcdefgh", 8, 0);
  auto answer = read_answer(first);
  EXPECT_NE(answer.find("\r\n\r\nabcdefgh"), std::string::npos) << answer;
  ::close(first);
}

TEST(Listener, AtTheCapTheLongestIdleConnectionMakesRoom) {
  vl::http::Options o;
  o.max_connections = 3;
  // One I/O thread runs a connection's "answered, now idle" step before it
  // reads the next connection's request, so the three fall idle in the order
  // the client was answered. With two, a thread kept off the processor on a
  // busy machine marked the first connection idle only after the third, and
  // the third was closed in its place.
  o.io_threads = 1;
  vl::http::Handler h;
  h.handle = [](vl::http::Request& req, vl::http::Response& res) { res.body = req.target; };
  Running run(o, h);
  std::vector<int> idle;
  for (int i = 0; i < 3; ++i) {
    int fd = connect_to(run.port);
    std::string req = "GET /" + std::to_string(i) + " HTTP/1.1\r\nHost: x\r\n\r\n";
    ::send(fd, req.data(), req.size(), 0);
    EXPECT_NE(read_answer(fd).find("\r\n\r\n/" + std::to_string(i)), std::string::npos);
    idle.push_back(fd);
  }
  int fresh = connect_to(run.port);
  std::string req = "GET /fresh HTTP/1.1\r\nHost: x\r\n\r\n";
  ::send(fresh, req.data(), req.size(), 0);
  EXPECT_NE(read_answer(fresh).find("/fresh"), std::string::npos);
  // The first to fall idle was closed for it; the others are still served.
  char c;
  EXPECT_EQ(::recv(idle[0], &c, 1, 0), 0);
  req = "GET /again HTTP/1.1\r\nHost: x\r\n\r\n";
  ::send(idle[2], req.data(), req.size(), 0);
  EXPECT_NE(read_answer(idle[2]).find("/again"), std::string::npos);
  for (int fd : idle) ::close(fd);
  ::close(fresh);
}

// Only a connection waiting for its next request may be closed for a new one,
// and its wait counts from its last answer: a connection busy with a request,
// or one that has been answered again since, is kept.
TEST(Listener, AtTheCapOnlyAnIdleConnectionIsClosedByItsLastIdleTime) {
  // Reaching the cap closes one idle connection to keep a slot free: three
  // connections stay below it, the fourth makes room.
  vl::http::Options o;
  o.max_connections = 4;
  std::mutex mu;
  std::condition_variable changed;
  bool held = false, release = false;
  vl::http::Handler h;
  h.handle = [&](vl::http::Request& req, vl::http::Response& res) {
    if (req.target == "/hold") {
      std::unique_lock lock(mu);
      held = true;
      changed.notify_all();
      changed.wait(lock, [&] { return release; });
    }
    res.body = req.target;
  };
  Running run(o, h);
  auto ask = [](int fd, const std::string& target) {
    std::string req = "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n";
    ::send(fd, req.data(), req.size(), 0);
  };
  auto answered = [](int fd, const std::string& target) {
    return read_answer(fd).find("\r\n\r\n" + target) != std::string::npos;
  };
  int busy = connect_to(run.port), again = connect_to(run.port), waiting = connect_to(run.port);
  for (int fd : {busy, again, waiting}) {
    ask(fd, "/first");
    EXPECT_TRUE(answered(fd, "/first"));
  }
  ask(busy, "/hold");
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return held; })) << "the held request never ran";
  }
  ask(again, "/second");
  EXPECT_TRUE(answered(again, "/second"));

  int fresh = connect_to(run.port);
  ask(fresh, "/fresh");
  EXPECT_TRUE(answered(fresh, "/fresh"));
  char c;
  EXPECT_EQ(::recv(waiting, &c, 1, 0), 0) << "the connection idle longest is closed";
  {
    std::lock_guard lock(mu);
    release = true;
  }
  changed.notify_all();
  EXPECT_TRUE(answered(busy, "/hold"));
  ask(again, "/third");
  EXPECT_TRUE(answered(again, "/third"));
  for (int fd : {busy, again, waiting, fresh}) ::close(fd);
}

}  // namespace

TEST(Listener, NoticesAClientThatWentAway) {
  vl::http::Options o;
  o.notice_gone = true;
  std::atomic<int> entered{0};
  std::atomic<bool> noticed{false}, leave{false};
  vl::http::Handler h;
  h.handle = [&](vl::http::Request& req, vl::http::Response& res) {
    ++entered;
    // The first request waits for its caller to go; the second is answered
    // while its caller stays.
    if (req.target == "/wait") {
      while (!leave && !req.gone->load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      noticed = req.gone->load();
    }
    res.body = req.gone->load() ? "gone" : "here";
  };
  Running run(o, h);
  int fd = connect_to(run.port);
  std::string req = "GET /wait HTTP/1.1\r\nHost: x\r\n\r\n";
  ::send(fd, req.data(), req.size(), 0);
  for (int i = 0; i < 600 && entered == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::close(fd);
  for (int i = 0; i < 1000 && !noticed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  leave = true;
  EXPECT_TRUE(noticed);
  int stay = connect_to(run.port);
  req = "GET /stay HTTP/1.1\r\nHost: x\r\n\r\n";
  ::send(stay, req.data(), req.size(), 0);
  EXPECT_NE(read_answer(stay).find("here"), std::string::npos);
  ::close(stay);
}

namespace {

// A request's runs, kept with it from one run to the next.
struct Runs : vl::http::Held {
  int count = 0;
};

}  // namespace

TEST(Listener, AParkedRequestHoldsNoThreadAndRunsAgain) {
  vl::http::Options o;
  o.handler_threads = 1;
  o.notice_gone = true;
  std::mutex mu;
  std::condition_variable changed;
  std::optional<vl::http::Parked> parked;  // /resume's
  std::vector<std::string> reruns;         // each second run: its target, and whether its client had gone
  vl::http::Handler h;
  h.handle = [&](vl::http::Request& req, vl::http::Response& res) {
    if (!req.held) req.held = std::make_shared<Runs>();
    int run = ++static_cast<Runs&>(*req.held).count;
    std::lock_guard lock(mu);
    if (req.target == "/plain") {
      res.body = "plain";
    } else if (run == 1) {
      auto now = std::chrono::steady_clock::now();
      auto p = res.park(req.target == "/until" ? now : now + std::chrono::minutes(5));
      if (req.target == "/resume") parked = p;
    } else {
      reruns.push_back(req.target + (req.gone->load() ? " gone" : " here"));
      res.body = req.target + " run " + std::to_string(run);
    }
    changed.notify_all();
  };
  Running run(o, h);
  auto wait_until = [&](auto ready) {
    std::unique_lock lock(mu);
    return changed.wait_for(lock, std::chrono::seconds(20), ready);
  };
  auto send = [&](int fd, const char* target) {
    std::string req = std::string("GET ") + target + " HTTP/1.1\r\nHost: x\r\n\r\n";
    ::send(fd, req.data(), req.size(), 0);
    return fd;
  };

  int resumed = send(connect_to(run.port), "/resume");
  ASSERT_TRUE(wait_until([&] { return parked.has_value(); }));
  // The one handler thread is free while /resume waits: the others run.
  int plain = send(connect_to(run.port), "/plain");
  EXPECT_NE(read_answer(plain).find("\r\n\r\nplain"), std::string::npos);
  int until = send(connect_to(run.port), "/until");
  EXPECT_NE(read_answer(until).find("/until run 2"), std::string::npos);
  int gone = send(connect_to(run.port), "/gone");
  ::close(gone);
  ASSERT_TRUE(wait_until([&] { return reruns.size() == 2; }));
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(reruns, (std::vector<std::string>{"/until here", "/gone gone"}));
    // Only the first resume counts.
    parked->resume();
    parked->resume();
  }
  EXPECT_NE(read_answer(resumed).find("/resume run 2"), std::string::npos);
  send(resumed, "/plain");
  EXPECT_NE(read_answer(resumed).find("plain"), std::string::npos);
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(reruns.size(), 3u);
  }
  for (int fd : {resumed, plain, until}) ::close(fd);
}
