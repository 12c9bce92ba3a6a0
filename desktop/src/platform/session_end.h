#pragma once
#include <functional>

namespace vl::platform {

// Calls `end` on the event loop when the session asks the client to end (the
// session manager's or the system's request to terminate, the terminal hung up
// or interrupted), once what already waits on the loop has been handled. The
// client then ends by itself.
void on_session_end(std::function<void()> end);

}  // namespace vl::platform
