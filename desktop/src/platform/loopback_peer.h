#pragma once

namespace vl::platform {

// Whether the far end of an accepted loopback TCP connection is a socket of
// this user, looked up in the kernel's socket table; false when it cannot be
// found (the peer already gone among them).
bool loopback_peer_is_this_user(int fd);

}  // namespace vl::platform
