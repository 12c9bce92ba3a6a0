#pragma once
// Child web views placed over a window's page (the embedded provider player):
// found by label from any thread, created on the event loop. Each has a web
// context of its own and never gets the page channel.
#include <functional>
#include <string>

#include "vl/result.h"

namespace vl::platform {

struct ChildViewSpec {
  std::string parent;  // label of the window it lies over
  std::string label;
  std::string url;       // first page, loaded from the network
  std::string data_dir;  // its data and cache (nothing is written there when ephemeral)
  bool ephemeral = false;
  std::string proxy;                        // "" or the HTTP proxy of every connection, "http://host:port"
  int x = 0, y = 0, width = 1, height = 1;  // physical pixels from the window's top-left
  // Asked for top-level navigations only; false cancels silently.
  std::function<bool(const std::string& uri)> navigation_filter;
};

// These may be called from any thread. Look-up and close work on the table
// of labels at once; the other requests are carried out on the event loop.
bool child_view_exists(const std::string& label);
Result<void> close_child_view(const std::string& label);
Result<void> hide_child_view(const std::string& label);
Result<void> show_child_view(const std::string& label);
Result<void> set_child_view_bounds(const std::string& label, int x, int y, int width, int height);
// Waits for the event loop to build the view; visible at once. A label in
// use fails.
Result<void> create_child_view(ChildViewSpec setup);

// The application's local data folder (not created), looked up afresh.
Result<std::string> local_data_folder();

}  // namespace vl::platform
