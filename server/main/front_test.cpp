#include "main/front.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "identity/signin.h"

namespace vs {
namespace {

TEST(Origins, Table) {
  struct Case {
    const char* origin;
    bool local;
    bool pub;
  } cases[] = {
      {"vlui://localhost", true, true},          {"http://vlui.localhost", true, true},
      {"https://vlui.localhost", true, true},    {"http://127.0.0.1:5173", true, false},
      {"http://localhost:5173", true, false},    {"HTTP://localhost:5173", false, false},
      {"http://localhost:5173/", false, false},  {"vlui://LOCALHOST", false, false},
      {"https://vlui.localhost/", false, false}, {"http://evil.test", false, false},
      {"http://localhost:5174", false, false},   {"null", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(origin_admitted(c.origin, false), c.local) << c.origin;
    EXPECT_EQ(origin_admitted(c.origin, true), c.pub) << c.origin;
  }
}

TEST(Slug, Pattern) {
  struct Case {
    const char* path;
    bool ok;
  } cases[] = {
      {"/0123456789abcdef-01234567", true},  {"/0123456789abcdef-01234567/", true},
      {"/0123456789ABCDEF-01234567", false}, {"/0123456789abcdef-01234567//", false},
      {"/0123456789abcdef01234567", false},  {"/0123456789abcde-012345678", false},
      {"0123456789abcdef-01234567/", false}, {"/0123456789abcdef-0123456g", false},
  };
  for (const auto& c : cases) EXPECT_EQ(slug_path(c.path), c.ok) << c.path;
}

// A server on a store of its own in a temporary folder, with one account.
struct Alice {
  std::filesystem::path dir;
  std::unique_ptr<Server> server;
  Alice() {
    char tmpl[] = "/tmp/vs-front-XXXXXX";
    dir = ::mkdtemp(tmpl);
    auto loaded = load((dir / "store.json").string());
    if (!loaded) return;
    server = std::move(*loaded);
    (*server->store.Users)["alice"].Name = "alice";
  }
  ~Alice() {
    server.reset();
    std::filesystem::remove_all(dir);
  }
};

// The bearer gate is the same whether the route holds the server lock shared,
// exclusive or only after reading its body: a missing, expired or ended
// session is refused 401, before a bad body's 400.
TEST(Gate, SameWhicheverWayTheLockIsHeld) {
  Alice store;
  ASSERT_TRUE(store.server);
  {
    Server& s = *store.server;
    const std::string live = token(), expired = token(), ended = token();
    s.sessions.put(digest(live), {"alice", Clock::now() + std::chrono::hours(1)});
    s.sessions.put(digest(expired), {"alice", Clock::now() - std::chrono::seconds(1)});
    s.sessions.put(digest(ended), {"alice", Clock::now() + std::chrono::hours(1)});
    s.sessions.end(digest(ended));

    struct Route {
      const char* method;
      const char* path;
    } routes[] = {
        {"GET", "/library"}, {"GET", "/social"},  {"POST", "/logout"},   {"PUT", "/library"},
        {"PUT", "/profile"}, {"POST", "/social"}, {"POST", "/username"},
    };
    auto serve = [&](const Route& r, const std::string& tok, std::string body) {
      Request req;
      EXPECT_TRUE(parse_target(r.path, req));
      req.method = r.method;
      req.headers.push_back({"Authorization", "Bearer " + tok});
      req.body = std::move(body);
      Response res;
      ServeHTTP(s, req, res);
      return res;
    };
    for (const auto& r : routes) {
      SCOPED_TRACE(std::string(r.method) + " " + r.path);
      for (const auto& tok : {std::string("nobody"), expired, ended}) {
        Response res = serve(r, tok, "{not json");
        EXPECT_EQ(res.status, 401);
        EXPECT_EQ(res.body, std::string(kSignIn) + "\n");
      }
      if (std::string_view(r.method) != "GET" && std::string_view(r.path) != "/logout") {
        EXPECT_EQ(serve(r, live, "{not json").status, 400);
      }
    }
    EXPECT_EQ(serve({"POST", "/logout"}, live, "").status, 200);
    EXPECT_EQ(serve({"GET", "/library"}, live, "").status, 401);
  }
}

// A reading route runs at once (on the transport's I/O thread) only while a
// shared hold can be had without waiting: never beside a writer that holds
// the lock or waits for it, and never for a route that changes anything.
// Declined, the request is left whole for the handler pool.
TEST(Front, ReadersRunAtOnceOnlyWhileTheLockIsFree) {
  Alice store;
  ASSERT_TRUE(store.server);
  {
    Server& s = *store.server;
    const std::string live = token();
    s.sessions.put(digest(live), {"alice", Clock::now() + std::chrono::hours(1)});

    enum class Lock { free, shared, exclusive, writer_waiting };
    struct Case {
      const char* method;
      const char* target;
      Lock lock;
      int status;  // 0: declined
    } cases[] = {
        {"GET", "/library", Lock::free, 200},
        {"GET", "/social", Lock::shared, 200},
        {"GET", "/username?name=bob", Lock::free, 200},
        {"GET", "/profile?name=alice", Lock::free, 200},
        {"GET", "/library", Lock::exclusive, 0},
        {"GET", "/social", Lock::writer_waiting, 0},
        {"PUT", "/library", Lock::free, 0},
        {"POST", "/logout", Lock::free, 0},
        {"GET", "/nowhere", Lock::free, 0},
    };
    for (const auto& c : cases) {
      const std::string label = std::string(c.method) + " " + c.target;
      vl::http::Request head;
      head.method = c.method;
      head.target = c.target;
      head.headers.push_back({"Authorization", "Bearer " + live});
      head.body = "{}";
      head.note = note(head);

      std::thread writer;
      if (c.lock == Lock::shared || c.lock == Lock::writer_waiting) s.mu.lock_shared();
      if (c.lock == Lock::exclusive) s.mu.lock();
      if (c.lock == Lock::writer_waiting) {
        writer = std::thread([&] {
          s.mu.lock();
          s.mu.unlock();
        });
        // The writer has entered once new readers are kept out.
        while (s.mu.try_lock_shared()) {
          s.mu.unlock_shared();
          std::this_thread::yield();
        }
      }
      vl::http::Response res;
      const bool ran = try_handle(s, head, res);
      if (c.lock == Lock::exclusive) s.mu.unlock();
      if (c.lock == Lock::shared || c.lock == Lock::writer_waiting) s.mu.unlock_shared();
      if (writer.joinable()) writer.join();

      EXPECT_EQ(ran, c.status != 0) << label;
      if (ran) {
        EXPECT_EQ(res.status, c.status) << label;
      } else {
        EXPECT_EQ(head.method, c.method) << label;
        EXPECT_EQ(head.body, "{}") << label;
        EXPECT_EQ(head.header("Authorization"), "Bearer " + live) << label;
      }
    }
    // What the pool then runs answers as ever.
    vl::http::Request head;
    head.method = "GET";
    head.target = "/library";
    head.headers.push_back({"Authorization", "Bearer " + live});
    head.note = note(head);
    vl::http::Response res;
    handle(s, head, res);
    EXPECT_EQ(res.status, 200);
  }
}

}  // namespace
}  // namespace vs
