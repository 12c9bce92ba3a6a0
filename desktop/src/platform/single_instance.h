#pragma once
#include <functional>
#include <string>
#include <vector>

namespace vl::platform {

// What a second start hands to the running client.
struct Handover {
  std::string cwd;
  std::vector<std::string> args;  // the program path first
  std::string startup_id;
};

enum class InstanceRole {
  first,        // this process runs the client and serves hand-overs
  handed_over,  // another client runs; the arguments went to it (or the wait ran out)
  unguarded,    // the lock is taken but nobody answers: run as a client of its own
};

// Takes the per-user instance lock or hands this start's arguments to the
// client that holds it, waiting at most 10 s for it to handle them.
InstanceRole claim_instance(const std::string& app_id, int argc, char** argv);

// Serves hand-overs on the event loop (after claim_instance answered first).
// The running client's handler runs before the second start is released.
void serve_handovers(std::function<void(const Handover&)> handler);

}  // namespace vl::platform
