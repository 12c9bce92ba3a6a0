/*
 * Routes three termination signals through GLib sources to one stored callback, which therefore
 * runs as ordinary loop code and not inside a signal handler.
 */
#include "platform/session_end.h"

#include <glib-unix.h>

#include <csignal>

namespace vl::platform {
namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};

std::function<void()> g_end;

}  // namespace

void on_session_end(std::function<void()> end) {
  g_end = std::move(end);
  for (int sig : kEndSignals)
    g_unix_signal_add_full(
        G_PRIORITY_LOW, sig,
        [](gpointer) -> gboolean {
          if (g_end) g_end();
          return G_SOURCE_CONTINUE;
        },
        nullptr, nullptr);
}

}  // namespace vl::platform
