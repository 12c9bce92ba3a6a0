#pragma once
// What the window jobs of this folder share among themselves; nothing outside
// platform/ includes it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "platform/gui.h"

namespace vl::platform {

struct Window {
  std::string label;
  GtkWidget* window = nullptr;
  GtkWidget* overlay = nullptr;  // holds the page's view and the child views placed over it
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  // Last primary press on the page, for window moves started by the page.
  int press_button = 0;
  int press_x = 0, press_y = 0;
  guint32 press_time = 0;
  // Until its page has content, the window waits beyond the screen's edge.
  bool offscreen = false;
  int home_x = 0, home_y = 0;
  // What decides whether anybody can see the window (window_seen.cpp); it
  // starts as seen, as its page assumes.
  bool mapped = true, minimised = false, covered = false, seen = true;
};

// The open windows by label; a window leaves the table when it is destroyed.
Window* find_window(const std::string& label);
// Takes the window into the table and reports its close requests and its end to the hooks.
Window* add_window(std::unique_ptr<Window> window);
const WindowHooks& window_hooks();

// The web context of the embedded pages, with the app scheme registered.
WebKitWebContext* app_web_context();
// Whether the view shows an embedded page of the app's own origin.
bool shows_app_page(WebKitWebView* view);
// A toplevel window holding a web view of the embedded pages, with the page
// channel, the press tracking for drags and the background of window and view
// (alpha 0: transparent); with child_views, an overlay over the page for the
// child views. Not yet in the table, loaded or shown.
std::unique_ptr<Window> page_window(const std::string& label, const GdkRGBA& background, bool child_views = false);
// Loads an embedded page ("/index.html#overlay") into the window's view.
void load_page(Window* window, const std::string& page);
// Gives the window's page the bridge scripts and the message handler.
void attach_page_channel(Window* window);
// The page of the window has content to show: a window waiting for it is shown.
void page_has_content(Window* window);
// Tells the hooks each time the window comes into or goes out of sight.
void follow_seen(Window* window);
// A window operation the page asked for its own window.
void window_op(Window* window, const std::string& op, Reply reply);

}  // namespace vl::platform
