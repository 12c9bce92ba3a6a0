#pragma once
// In-memory state of the shared catalogue kept in the Server.
#include <atomic>

#include "shared/tickets.h"

namespace vs {

struct SharedState {
  StreamMap streams;  // stream tickets by digest; under the server lock
  // One import at a time in the whole process, taken without waiting; an
  // atomic of its own, never under the server lock.
  std::atomic<bool> importing{false};
};

}  // namespace vs
