/*
 * Takes a delayed picture of a page in three steps: a GLib timeout, WebKit's asynchronous
 * snapshot, then a PNG written under a temporary name and renamed into place, so that a reader
 * does not meet half a file. Both callbacks own heap copies of their inputs and free them on every
 * path. A failed step ends the job silently.
 */
#include "platform/snapshot.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "platform/window_table.h"

namespace vl::platform {
namespace {

// Scripts of the page render after its load has finished; give them a moment.
constexpr guint kSnapshotDelayMs = 2000;

void take_snapshot(const std::string& label, const std::string& png_path) {
  // Looked up by label only now, since the window may have closed during the delay.
  Window* w = find_window(label);
  if (!w) return;
  webkit_web_view_get_snapshot(
      w->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::string> target(static_cast<std::string*>(data));
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (!surface) return;
        std::string tmp = *target + ".tmp";
        if (cairo_surface_write_to_png(surface, tmp.c_str()) == CAIRO_STATUS_SUCCESS)
          std::rename(tmp.c_str(), target->c_str());
        cairo_surface_destroy(surface);
      },
      new std::string(png_path));
}

}  // namespace

void snapshot(const std::string& label, const std::string& png_path) {
  auto* job = new std::pair<std::string, std::string>(label, png_path);
  g_timeout_add(
      kSnapshotDelayMs,
      [](gpointer data) -> gboolean {
        std::unique_ptr<std::pair<std::string, std::string>> j(static_cast<std::pair<std::string, std::string>*>(data));
        take_snapshot(j->first, j->second);
        return G_SOURCE_REMOVE;
      },
      job);
}

}  // namespace vl::platform
