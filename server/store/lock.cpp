#include "store/lock.h"

namespace vs {

// Readers enter whenever no writer holds the lock, queued writers or not:
// a read never waits for a writer that has not begun. Every release that
// can let a writer in wakes one, so a waiting writer is never forgotten.

void ServerMutex::lock() {
  std::unique_lock l(m_);
  writers_cv_.wait(l, [&] { return !writer_ && readers_ == 0; });
  writer_ = true;
}

bool ServerMutex::try_lock() {
  std::lock_guard l(m_);
  if (writer_ || readers_ != 0) return false;
  writer_ = true;
  return true;
}

void ServerMutex::unlock() {
  {
    std::lock_guard l(m_);
    writer_ = false;
  }
  readers_cv_.notify_all();
  writers_cv_.notify_one();
}

void ServerMutex::lock_shared() {
  std::unique_lock l(m_);
  readers_cv_.wait(l, [&] { return !writer_; });
  ++readers_;
}

bool ServerMutex::try_lock_shared() {
  std::lock_guard l(m_);
  if (writer_) return false;
  ++readers_;
  return true;
}

void ServerMutex::unlock_shared() {
  bool last;
  {
    std::lock_guard l(m_);
    last = --readers_ == 0;
  }
  if (last) writers_cv_.notify_one();
}

void ServerMutex::downgrade() {
  {
    std::lock_guard l(m_);
    writer_ = false;
    ++readers_;
  }
  readers_cv_.notify_all();
}

}  // namespace vs
