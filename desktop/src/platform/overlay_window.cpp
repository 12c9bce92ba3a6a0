/*
 * Opens and destroys borderless, transparent windows that stay above others, and reports the
 * primary monitor's size for placing them. The window is fully set up before it enters the window
 * table, and its page load starts before it is shown.
 */
#include "platform/overlay_window.h"

#include <algorithm>
#include <cmath>

#include "platform/window_table.h"

namespace vl::platform {
namespace {

// X11 keeps window positions in 16 bits; a place beyond them stays beyond the
// screen instead of wrapping around onto it.
constexpr double kMinCoordinate = -32768;
constexpr double kMaxCoordinate = 32767;

// Clamping comes before rounding, so the result always fits: 40000 becomes 32767, and 12.6 becomes
// 13.
int x11_coordinate(double v) { return int(std::lround(std::clamp(v, kMinCoordinate, kMaxCoordinate))); }

}  // namespace

std::optional<ScreenSize> primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  // GDK already gives the geometry in logical pixels.
  GdkRectangle r;
  gdk_monitor_get_geometry(monitor, &r);
  return ScreenSize{double(r.width), double(r.height)};
}

Result<void> open_overlay_window(const OverlayConfig& config) {
  if (find_window(config.label)) return fail("a window with the label " + config.label + " already exists");
  GdkScreen* screen = gdk_screen_get_default();
  // Checked before anything is built, so a display without an alpha channel leaves no half-made
  // window behind.
  GdkVisual* rgba = screen ? gdk_screen_get_rgba_visual(screen) : nullptr;
  if (!rgba) return fail("no transparent visual on this display");

  auto w = page_window(config.label, GdkRGBA{0, 0, 0, 0});
  GtkWindow* win = GTK_WINDOW(w->window);
  // The visual has to be set before the window is realized, which showing it does at the end.
  gtk_widget_set_visual(w->window, rgba);
  gtk_widget_set_app_paintable(w->window, TRUE);
  gtk_window_set_title(win, config.title.c_str());
  gtk_window_set_decorated(win, FALSE);
  gtk_window_set_keep_above(win, TRUE);
  gtk_window_set_skip_taskbar_hint(win, TRUE);
  gtk_window_set_skip_pager_hint(win, TRUE);
  gtk_window_set_focus_on_map(win, FALSE);
  int width = int(std::lround(config.width));
  int height = int(std::lround(config.height));
  gtk_window_set_default_size(win, width, height);
  // GTK sizes a window that cannot be resized from its size request, so the default size alone
  // would not hold.
  gtk_widget_set_size_request(w->window, width, height);
  gtk_window_set_resizable(win, FALSE);
  gtk_window_move(win, x11_coordinate(config.x), x11_coordinate(config.y));

  // The table takes ownership here and w is empty afterwards; only raw may be used from now on.
  Window* raw = add_window(std::move(w));
  load_page(raw, config.page);
  gtk_widget_show_all(raw->window);
  return {};
}

void destroy_window(const std::string& label) {
  if (Window* w = find_window(label)) gtk_widget_destroy(w->window);
}

}  // namespace vl::platform
