#pragma once
// One connection of the relay proxy from its first byte to its close: the
// CONNECT head, the relay's opening, then bytes both ways until either side
// ends. Nothing is logged; the local client sees a 403, a 502, a 200 and the
// tunnelled bytes, or a close.
#include <functional>
#include <memory>

#include "relay/runtime.h"
#include "relay/session_token.h"

namespace vl::relay {

class RelayConnection;

// Takes the accepted socket (fd) and serves it on the relay's I/O threads;
// done runs once, on an I/O thread, when the connection has closed.
std::shared_ptr<RelayConnection> start_relay_connection(int fd, const SessionToken& token,
                                                        std::shared_ptr<RelayEnv> env, std::function<void()> done);

// Closes the connection (and its relay connection) without another byte.
void abort_relay_connection(const std::shared_ptr<RelayConnection>& connection);

}  // namespace vl::relay
