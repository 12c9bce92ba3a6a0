#pragma once
// The password derivations of the sign-in routes run here, on a few threads
// of their own, never on a handler thread: a request that needs one waits in
// a bounded queue without holding anything, and a burst of them leaves the
// handler threads and the other cores to everyone else's requests.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vs {

class HashQueue {
 public:
  // Jobs waiting per thread before the queue refuses more.
  static constexpr std::size_t kWaitingPerThread = 16;

  // threads 0: half the processors the process may use, at least one. The
  // threads start with the first job.
  explicit HashQueue(std::size_t threads = 0);
  ~HashQueue();
  HashQueue(const HashQueue&) = delete;
  HashQueue& operator=(const HashQueue&) = delete;

  // Queues a job; false when the queue is full (the job is dropped).
  bool submit(std::function<void()> job);
  // Whether a job would be taken now.
  bool room();

 private:
  void work();

  std::size_t threads_;
  std::size_t capacity_;
  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> workers_;
  bool stopping_ = false;
};

}  // namespace vs
