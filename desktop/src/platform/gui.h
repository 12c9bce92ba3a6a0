#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vl/result.h"

namespace vl::platform {

// Opens the display (always through X11: overlay placement needs it).
Result<void> init_gui();
void run_loop();
// Runs f on the event-loop thread (at once when already on it).
void on_loop(std::function<void()> f);
// Ends the process at once with the status, after flushing what is buffered.
[[noreturn]] void exit_now(int status);

struct Asset {
  std::string body;
  std::string content_type;
};
// Looks up an embedded page by its path ("/index.html"); nothing when the table lacks it.
using AssetSource = std::function<std::optional<Asset>(const std::string& path)>;

// The custom scheme that serves the embedded pages; their origin is
// "vlui://localhost". Call once before the first window.
void set_assets(AssetSource source, std::string content_security_policy);
extern const char* const kAppOrigin;

struct WindowConfig {
  std::string label;
  std::string title;
  std::string page;  // path in the asset table, e.g. "/index.html"
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool decorated = true;
  bool centered = true;
  std::uint32_t background = 0xffffff;  // 0xRRGGBB, opaque
};

// Answer of one command: a JSON text on success, an error text otherwise.
using Reply = std::function<void(bool ok, const std::string& json_or_error)>;

struct WindowHooks {
  // A close request of a window; true cancels it.
  std::function<bool(const std::string& label)> close_requested;
  std::function<void(const std::string& label)> destroyed;
  // A command from the embedded page of a window.
  std::function<void(const std::string& label, const std::string& name, const std::string& args_json, Reply reply)> invoke;
  // Start-at-log-on switch asked by a page: "enable", "disable", "isEnabled".
  std::function<Result<bool>(const std::string& op)> autostart;
  std::function<void(const std::string& label)> page_loaded;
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

Result<void> create_window(const WindowConfig& config);
bool window_exists(const std::string& label);
// Show, leave the minimised state and take the focus.
void present_window(const std::string& label, std::uint32_t timestamp = 0);
void hide_window(const std::string& label);
bool window_visible(const std::string& label);

// Sends an event to the page of a window; the payload is JSON text and
// reaches the page as data, never as script source.
void emit(const std::string& label, const std::string& event, const std::string& payload_json);

// A window showing an outside site: no host object, the runtime's default
// web context, and navigations of its page only where the filter allows.
// An open window of that label is sent to the url instead and brought back.
using NavigationFilter = std::function<bool(const std::string& uri)>;
Result<void> open_site_window(const std::string& label, const std::string& title, const std::string& url, int width,
                              int height, NavigationFilter filter);

// Writes a PNG of what the window's page shows.
void snapshot(const std::string& label, const std::string& png_path);

}  // namespace vl::platform
