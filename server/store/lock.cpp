#include "store/lock.h"

namespace vs {

// Two steps for a writer: it enters (one writer at a time), which keeps new
// readers out, and then waits for the readers inside to leave. So a stream
// of reads cannot keep a writer out for ever, and a reader waits for at most
// the one writer that entered before it; when that writer is done, the
// readers and writers waiting enter in whatever order they wake.

void ServerMutex::lock() {
  std::unique_lock l(m_);
  entry_.wait(l, [&] { return !writer_; });
  writer_ = true;
  drained_.wait(l, [&] { return readers_ == 0; });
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
  entry_.notify_all();
}

void ServerMutex::lock_shared() {
  std::unique_lock l(m_);
  entry_.wait(l, [&] { return !writer_; });
  ++readers_;
}

bool ServerMutex::try_lock_shared() {
  std::lock_guard l(m_);
  if (writer_) return false;
  ++readers_;
  return true;
}

void ServerMutex::unlock_shared() {
  bool wake;
  {
    std::lock_guard l(m_);
    wake = --readers_ == 0 && writer_;
  }
  if (wake) drained_.notify_one();
}

void ServerMutex::downgrade() {
  {
    std::lock_guard l(m_);
    writer_ = false;
    ++readers_;
  }
  entry_.notify_all();
}

}  // namespace vs
