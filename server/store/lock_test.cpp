#include "store/lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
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

}  // namespace
}  // namespace vs
