#include "vl/http/handler_pool.h"

#include <pthread.h>
#include <sched.h>

namespace vl::http::detail {

HandlerPool::HandlerPool(std::size_t threads) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

HandlerPool::~HandlerPool() { join(); }

void HandlerPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    tasks_.push_back(std::move(task));
  }
  ready_.release();
}

void HandlerPool::join() {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    stopping_ = true;
  }
  ready_.release(std::ptrdiff_t(threads_.size()));
  for (auto& t : threads_) t.join();
}

void HandlerPool::work() {
  // A batch thread never preempts the thread that woke it; it still gets
  // its fair share of the processors.
  sched_param param{};
  (void)::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &param);
  while (true) {
    ready_.acquire();
    std::function<void()> task;
    {
      std::lock_guard lock(mu_);
      if (tasks_.empty()) return;  // only a stop leaves a release without a task
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    try {
      task();
    } catch (...) {
      // A task's failure ends only that task.
    }
  }
}

}  // namespace vl::http::detail
