#pragma once
// The queue between a handler writing a streamed body (BodyWriter) and the
// connection sending it. Internal to the transport.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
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
  bool started = false;        // the head is out; pieces are taken from here on
  bool waiting = false;        // the connection waits for the writer
  std::function<void()> wake;  // runs the connection's pump on its own thread

  // While the connection waits with nothing in flight, the writer sends on
  // its own thread instead of handing each piece over: the socket, the
  // announced bytes still to go, what it sent that the connection has not yet
  // counted, and when it last sent (the connection's stall time runs from
  // there).
  int fd = -1;
  std::uint64_t left = 0;
  std::uint64_t sent_here = 0;
  std::chrono::steady_clock::time_point moved{};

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
      fd = -1;  // the socket may close once this returns
    }
    room.notify_all();
  }
};

}  // namespace vl::http
