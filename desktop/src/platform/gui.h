#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vl/result.h"

namespace vl::platform {

// Opens the display (always through X11: overlay placement needs it).
Result<void> init_gui();
void run_loop();
// Runs f on the event-loop thread (at once when already on it).
void on_loop(std::function<void()> f);
// Runs f on the event-loop thread once what is already waiting there (window,
// tray and page events) has been handled.
void after_pending(std::function<void()> f);
// Ends the process at once with the status, after flushing what is buffered.
[[noreturn]] void exit_now(int status);

// Answer of one command: a JSON text on success, an error text otherwise.
using Reply = std::function<void(bool ok, const std::string& json_or_error)>;

struct WindowHooks {
  // A close request of a window; true cancels it.
  std::function<bool(const std::string& label)> close_requested;
  std::function<void(const std::string& label)> destroyed;
  // A page asked to hide its own window; without the hook it is hidden at once.
  std::function<void(const std::string& label)> hide_requested;
  // A command from the embedded page of a window.
  std::function<void(const std::string& label, const std::string& name, const std::string& args_json, Reply reply)>
      invoke;
  // Start-at-log-on switch asked by a page: "enable", "disable", "isEnabled".
  std::function<Result<bool>(const std::string& op)> autostart;
  std::function<void(const std::string& label)> page_loaded;
  // A window came into sight or went out of it (minimised, hidden, covered,
  // on another workspace).
  std::function<void(const std::string& label, bool seen)> seen_changed;
};
void set_window_hooks(WindowHooks hooks);

// The application's default window icon (ARGB32, premultiplied, width x height).
struct Icon {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};
void set_default_icon(const Icon& icon);
bool has_default_icon();

}  // namespace vl::platform
