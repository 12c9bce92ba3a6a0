#include "store/lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace vs {
namespace {

TEST(ServerMutex, DowngradeLetsReadersInAndKeepsWritersOut) {
  ServerMutex mu;
  mu.lock();
  EXPECT_FALSE(mu.try_lock_shared());
  mu.downgrade();
  EXPECT_TRUE(mu.try_lock_shared());
  EXPECT_FALSE(mu.try_lock());
  mu.unlock_shared();
  EXPECT_FALSE(mu.try_lock());  // the downgraded hold is still there
  mu.unlock_shared();
  EXPECT_TRUE(mu.try_lock());
  mu.unlock();
}

// Writers change two counters apart and sometimes finish under a downgraded
// hold; readers must never see them differ, and no writer may be lost.
TEST(ServerMutex, ReadersNeverSeeAHalfDoneChange) {
  ServerMutex mu;
  long a = 0, b = 0;
  std::atomic<bool> torn = false;
  std::atomic<int> finished = 0;
  constexpr int kWriters = 8, kEach = 2000;
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w)
    threads.emplace_back([&, w] {
      for (int i = 0; i < kEach; ++i) {
        std::unique_lock lock(mu);
        ++a;
        ++b;
        if ((i + w) % 3 == 0) {
          mu.downgrade();
          lock.release();
          std::shared_lock read(mu, std::adopt_lock);
          if (a != b) torn = true;
        }
      }
      ++finished;
    });
  for (int r = 0; r < 4; ++r)
    threads.emplace_back([&] {
      while (finished < kWriters) {
        std::shared_lock read(mu);
        if (a != b) torn = true;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_FALSE(torn);
  EXPECT_EQ(a, long(kWriters) * kEach);
}

// A writer that has entered keeps new readers out: a reader that comes after
// it enters after it, whether the hold before it was a reader's or a
// downgraded writer's. Without that a stream of reads could keep a writer
// out for ever.
TEST(ServerMutex, AReaderAfterAWaitingWriterEntersAfterIt) {
  struct Case {
    const char* name;
    void (*hold)(ServerMutex&);  // takes the hold the writer must wait for, as shared
  };
  const Case cases[] = {
      {"a reader holds", [](ServerMutex& mu) { mu.lock_shared(); }},
      {"a save's downgraded hold",
       [](ServerMutex& mu) {
         mu.lock();
         mu.downgrade();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerMutex mu;
    c.hold(mu);
    std::mutex order_mu;
    std::vector<std::string> order;
    auto note = [&](const char* who) {
      std::lock_guard l(order_mu);
      order.push_back(who);
    };
    std::thread writer([&] {
      std::lock_guard w(mu);
      note("writer");
    });
    // The writer is waiting once a reader can no longer come in.
    bool waiting = false;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !waiting && std::chrono::steady_clock::now() < until;) {
      if (mu.try_lock_shared())
        mu.unlock_shared();
      else
        waiting = true;
      std::this_thread::yield();
    }
    EXPECT_TRUE(waiting) << "a waiting writer never kept a new reader out";
    std::thread reader([&] {
      std::shared_lock r(mu);
      note("reader");
    });
    mu.unlock_shared();
    writer.join();
    reader.join();
    EXPECT_EQ(order, (std::vector<std::string>{"writer", "reader"}));
  }
}

}  // namespace
}  // namespace vs
