/*
 * Ends the process by SIGKILL, which runs no destructors and flushes no buffers.
 */
#include "shared/kill_point.h"

#include <signal.h>
#include <unistd.h>

#include "vl/settings.h"

namespace vs {

void killPoint(std::string_view point) {
  if (vl::settings::test_build() && vl::settings::kill_point() == point) ::kill(::getpid(), SIGKILL);
}

}  // namespace vs
