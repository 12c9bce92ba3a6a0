#pragma once
// The relay proxy's listener and its accept loop: at most 64 connections at a
// time, each served by its own tunnel; ending the loop ends them all.
#include <memory>
#include <string>

#include "relay/runtime.h"
#include "relay/session_token.h"
#include "vl/result.h"

namespace vl::relay {

inline constexpr std::size_t kMaxConnections = 64;

// A listening socket on 127.0.0.1 with a port the system picks; closed with
// the object unless a loop took it.
class LoopbackListener {
 public:
  LoopbackListener() = default;
  LoopbackListener(LoopbackListener&& other) noexcept : fd_(other.release()), address_(std::move(other.address_)) {}
  LoopbackListener& operator=(LoopbackListener&&) = delete;
  ~LoopbackListener();

  // "127.0.0.1:<port>"
  const std::string& address() const { return address_; }
  int release();

 private:
  friend Result<LoopbackListener> bind_loopback_listener();
  int fd_ = -1;
  std::string address_;
};

// Binds "127.0.0.1:0" with a backlog of 128, close-on-exec. The error text is
// the system's.
Result<LoopbackListener> bind_loopback_listener();

class RelayLoop;

// The running loop as its starter sees it: it can only be aborted.
class RelayHandle {
 public:
  explicit RelayHandle(std::shared_ptr<RelayLoop> loop) : loop_(std::move(loop)) {}
  // Closes the listener and every connection of the loop; returns at once.
  void abort() const;
  // True once the loop has ended (aborted, or by an accept failure).
  bool ended() const;

 private:
  std::shared_ptr<RelayLoop> loop_;
};

// Starts serving the listener; the loop owns it and its copy of the token.
RelayHandle start_relay_loop(LoopbackListener listener, const SessionToken& token, std::shared_ptr<RelayEnv> env);

}  // namespace vl::relay
