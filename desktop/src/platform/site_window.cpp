/*
 * Shows a URL in the window of a given label, reusing an open one or else building a new one and
 * handing it to the window table. The filter is attached before the first load, so that this load
 * passes through it too; for a reused window the filter argument goes unused.
 */
#include "platform/site_window.h"

#include "platform/window_table.h"

namespace vl::platform {

Result<void> open_site_window(const std::string& label, const std::string& title, const std::string& url, int width,
                              int height, NavigationFilter filter) {
  if (Window* w = find_window(label)) {
    webkit_web_view_load_uri(w->view, url.c_str());
    gtk_window_deiconify(GTK_WINDOW(w->window));
    gtk_window_present(GTK_WINDOW(w->window));
    return {};
  }
  auto w = std::make_unique<Window>();
  w->label = label;
  w->view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w->window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(w->window), width, height);
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  filter_top_navigations(w->view, std::move(filter));
  Window* raw = add_window(std::move(w));
  webkit_web_view_load_uri(raw->view, url.c_str());
  gtk_widget_show_all(raw->window);
  return {};
}

}  // namespace vl::platform
