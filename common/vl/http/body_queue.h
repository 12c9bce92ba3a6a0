#pragma once
// The queue between a handler writing a streamed body (BodyWriter) and the
// connection sending it. Internal to the transport.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace vl::http {

// Streamed body bytes queued before the writer waits.
constexpr std::size_t kStreamQueue = 256u << 10;

struct BodyQueue {
  std::mutex mu;
  std::condition_variable room;
  std::deque<std::string> pieces;
  std::size_t queued = 0;
  bool closed = false;         // no more bytes wanted
  bool ended = false;          // the writer finished the body
  bool dropped = false;        // the writer went away without finishing it
  bool waiting = false;        // the connection waits for the writer
  std::function<void()> wake;  // runs the connection's pump on its own thread

  // Called with mu held; the caller runs what it gives back after unlocking.
  std::function<void()> take_wake() {
    if (!waiting) return {};
    waiting = false;
    return wake;
  }

  void close() {
    {
      std::lock_guard lock(mu);
      closed = true;
      pieces.clear();
      queued = 0;
      wake = nullptr;
    }
    room.notify_all();
  }
};

}  // namespace vl::http
