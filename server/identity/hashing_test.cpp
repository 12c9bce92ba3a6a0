/*
 * Drives a one-thread queue from the test thread, using flags and counters to hold jobs in place,
 * and checks the bound and the handling of exceptions.
 */
#include "identity/hashing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace vs {
namespace {

TEST(HashQueue, RunsEveryJobAndRefusesPastItsBound) {
  HashQueue queue(1);
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> started{0}, ran{0};
  auto job = [&] {
    ++started;
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return open; });
    ++ran;
  };
  // Waiting until this job has started means it has left the queue, so all 16 waiting places are
  // free for the loop below.
  ASSERT_TRUE(queue.submit(job));
  while (started == 0) std::this_thread::yield();
  // The one thread is busy: the bound's worth of jobs wait, the next is refused.
  for (std::size_t i = 0; i < HashQueue::kWaitingPerThread; ++i) ASSERT_TRUE(queue.submit(job)) << i;
  EXPECT_FALSE(queue.room());
  EXPECT_FALSE(queue.submit(job));
  {
    std::lock_guard lock(mu);
    open = true;
  }
  cv.notify_all();
  while (ran < int(HashQueue::kWaitingPerThread) + 1) std::this_thread::yield();
  EXPECT_TRUE(queue.room());
}

TEST(HashQueue, AJobThatThrowsLeavesTheThreadWorking) {
  HashQueue queue(1);
  std::atomic<bool> done{false};
  ASSERT_TRUE(queue.submit([] { throw std::runtime_error("no"); }));
  // With a single thread, this job can run only if that thread outlived the exception before it.
  ASSERT_TRUE(queue.submit([&] { done = true; }));
  while (!done) std::this_thread::yield();
}

}  // namespace
}  // namespace vs
