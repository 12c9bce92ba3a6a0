/*
 * Runs jobs on a fixed set of threads that the first accepted job starts. One mutex guards the
 * waiting jobs and the stop flag, and a full queue refuses a job instead of blocking the caller.
 */
#include "identity/hashing.h"

#include <algorithm>

#include "vl/cpus.h"

namespace vs {

HashQueue::HashQueue(std::size_t threads)
    : threads_(threads > 0 ? threads : std::max<std::size_t>(1, vl::usable_cpus() / 2)),
      capacity_(threads_ * kWaitingPerThread) {}

HashQueue::~HashQueue() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& t : workers_) t.join();
}

bool HashQueue::room() {
  // The answer can be outdated once the lock is released, so the result of submit still has to be
  // checked.
  std::lock_guard lock(mu_);
  return jobs_.size() < capacity_;
}

bool HashQueue::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mu_);
    if (stopping_ || jobs_.size() >= capacity_) return false;
    jobs_.push_back(std::move(job));
    if (workers_.empty())
      for (std::size_t i = 0; i < threads_; ++i) workers_.emplace_back([this] { work(); });
  }
  ready_.notify_one();
  return true;
}

void HashQueue::work() {
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock lock(mu_);
      ready_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      // An empty queue here means stopping, so jobs already queued still run before the
      // destructor's joins return.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      job();
    } catch (...) {
      // A job answers through its own means; one that throws must not end the thread.
    }
  }
}

}  // namespace vs
