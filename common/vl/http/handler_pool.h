#pragma once
// The handler threads and their queue of tasks. Handing a task over never
// waits for a handler thread (a condition variable's signal can wait for the
// threads it woke before to take the processor), and a woken handler thread
// does not take the processor from the I/O thread that woke it: a flood of
// requests handed over one by one would otherwise cost an I/O thread its
// turn at each, and every other connection of that thread would wait.
// Internal to the transport.
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

namespace vl::http::detail {

class HandlerPool {
 public:
  explicit HandlerPool(std::size_t threads);
  HandlerPool(const HandlerPool&) = delete;
  HandlerPool& operator=(const HandlerPool&) = delete;
  ~HandlerPool();
  void post(std::function<void()> task);
  // Runs what is queued, then ends the threads.
  void join();

 private:
  void work();

  std::mutex mu_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  // One release per task queued, and one per thread when stopping.
  std::counting_semaphore<> ready_{0};
  std::vector<std::thread> threads_;
};

}  // namespace vl::http::detail
