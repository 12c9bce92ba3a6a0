#include "platform/window_table.h"

namespace vl::platform {
namespace {

// Whether anybody can see the window: mapped, neither minimised nor withdrawn,
// and not wholly covered by other windows. A window on another workspace is
// unmapped by the window manager. X tells of covering only without a
// compositing manager; with one, a covered window counts as seen.
bool seen_now(const Window* w) { return w->mapped && !w->minimised && !w->covered; }

void update(Window* w) {
  bool seen = seen_now(w);
  if (seen == w->seen) return;
  w->seen = seen;
  if (window_hooks().seen_changed) window_hooks().seen_changed(w->label, seen);
}

gboolean on_map(GtkWidget*, GdkEvent*, gpointer data) {
  Window* w = static_cast<Window*>(data);
  w->mapped = true;
  update(w);
  return FALSE;
}

gboolean on_unmap(GtkWidget*, GdkEvent*, gpointer data) {
  Window* w = static_cast<Window*>(data);
  w->mapped = false;
  update(w);
  return FALSE;
}

gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  Window* w = static_cast<Window*>(data);
  w->minimised = (event->new_window_state & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) != 0;
  update(w);
  return FALSE;
}

gboolean on_visibility(GtkWidget*, GdkEventVisibility* event, gpointer data) {
  Window* w = static_cast<Window*>(data);
  w->covered = event->state == GDK_VISIBILITY_FULLY_OBSCURED;
  update(w);
  return FALSE;
}

}  // namespace

void follow_seen(Window* w) {
  gtk_widget_add_events(w->window, GDK_STRUCTURE_MASK | GDK_VISIBILITY_NOTIFY_MASK);
  g_signal_connect(w->window, "map-event", G_CALLBACK(on_map), w);
  g_signal_connect(w->window, "unmap-event", G_CALLBACK(on_unmap), w);
  g_signal_connect(w->window, "window-state-event", G_CALLBACK(on_state), w);
  g_signal_connect(w->window, "visibility-notify-event", G_CALLBACK(on_visibility), w);
}

}  // namespace vl::platform
