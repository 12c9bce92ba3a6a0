/*
 * Keeps the records of the open windows by label and ties each record's life to its GTK window.
 * add_window connects the signals and takes ownership; the destroy signal erases the record and so
 * frees it. Pointers from find_window and add_window hold only until then.
 */
#include "platform/window_table.h"

#include <map>

namespace vl::platform {
namespace {

std::map<std::string, std::unique_ptr<Window>>& windows() {
  static std::map<std::string, std::unique_ptr<Window>> table;
  return table;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  Window* w = static_cast<Window*>(data);
  const auto& hooks = window_hooks();
  // TRUE keeps the window open; without a hook GTK goes on to destroy it.
  return hooks.close_requested && hooks.close_requested(w->label) ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  Window* w = static_cast<Window*>(data);
  // The view and its content manager may outlive this record for a moment;
  // nothing of theirs may reach it after it is gone.
  if (w->view) g_signal_handlers_disconnect_by_data(w->view, w);
  if (w->content) {
    g_signal_handlers_disconnect_by_data(w->content, w);
    g_object_unref(w->content);
    w->content = nullptr;
  }
  // The label is copied because erase frees w. The hook runs last, when find_window no longer
  // finds the window.
  std::string label = w->label;
  windows().erase(label);
  if (window_hooks().destroyed) window_hooks().destroyed(label);
}

}  // namespace

Window* find_window(const std::string& label) {
  auto it = windows().find(label);
  return it == windows().end() ? nullptr : it->second.get();
}

Window* add_window(std::unique_ptr<Window> window) {
  Window* raw = window.get();
  g_signal_connect(raw->window, "delete-event", G_CALLBACK(on_delete), raw);
  g_signal_connect(raw->window, "destroy", G_CALLBACK(on_destroy), raw);
  windows()[raw->label] = std::move(window);
  return raw;
}

}  // namespace vl::platform
