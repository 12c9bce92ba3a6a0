#pragma once
// The server lock: shared by readers, exclusive for a change, and a change
// may turn its hold into a shared one without letting writers in between
// (a save encodes the state it just committed while readers go on).
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace vs {

class ServerMutex {
 public:
  void lock();
  bool try_lock();
  void unlock();
  void lock_shared();
  bool try_lock_shared();
  void unlock_shared();
  // From exclusive to shared at once; let go with unlock_shared.
  void downgrade();

 private:
  std::mutex m_;
  // Readers and writers wait here for the writer ahead of them to finish.
  std::condition_variable entry_;
  // The writer that has entered waits here for the readers to leave.
  std::condition_variable drained_;
  std::size_t readers_ = 0;
  bool writer_ = false;  // a writer has entered: it holds the lock or waits for readers to leave
};

}  // namespace vs
