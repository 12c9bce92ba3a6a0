#include "platform/main_window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/app_scheme.h"
#include "platform/window_table.h"
#include "vl/settings.h"

namespace vl::platform {
namespace {

// A page that never tells of its content still gets its window after this.
guint first_show_limit_ms() {
  static const guint limit = [] {
    const std::string& text = settings::first_show_limit_ms();
    char* end = nullptr;
    unsigned long ms = std::strtoul(text.c_str(), &end, 10);
    return end != text.c_str() && *end == '\0' && ms > 0 && ms <= 600000 ? guint(ms) : guint(8000);
  }();
  return limit;
}

// Without a GPU (no render node) compositing runs on a software GL: a slower
// first frame and a web process far larger than drawing without it.
bool has_gpu() {
  static const bool found = [] {
    GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
    if (!dir) return false;
    bool render = false;
    while (const char* name = g_dir_read_name(dir)) render = render || g_str_has_prefix(name, "renderD");
    g_dir_close(dir);
    return render;
  }();
  return found;
}

gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  Window* w = static_cast<Window*>(data);
  if (event->type == GDK_BUTTON_PRESS && event->button == 1) {
    w->press_button = int(event->button);
    w->press_x = int(event->x_root);
    w->press_y = int(event->y_root);
    w->press_time = event->time;
  }
  return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  Window* w = static_cast<Window*>(data);
  if (event != WEBKIT_LOAD_FINISHED) return;
  if (window_hooks().page_loaded) window_hooks().page_loaded(w->label);
  // A page loaded out of sight takes itself as seen until told otherwise.
  if (!w->seen && window_hooks().seen_changed) window_hooks().seen_changed(w->label, false);
}

// The work area (the monitor less panels and docks) of the monitor a centred
// window opens on: the primary one, else the first.
GdkRectangle opening_work_area() {
  GdkRectangle area{};
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

}  // namespace

void window_op(Window* w, const std::string& op, Reply reply) {
  GtkWindow* win = GTK_WINDOW(w->window);
  if (op == "minimize")
    gtk_window_iconify(win);
  else if (op == "toggleMaximize") {
    if (gtk_window_is_maximized(win))
      gtk_window_unmaximize(win);
    else
      gtk_window_maximize(win);
  } else if (op == "hide") {
    if (window_hooks().hide_requested)
      window_hooks().hide_requested(w->label);
    else
      gtk_widget_hide(w->window);
  } else if (op == "close") {
    // The same road as a close from the window manager.
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(w->window)));
    event->any.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
  } else if (op == "isMaximized") {
    reply(true, gtk_window_is_maximized(win) ? "true" : "false");
    return;
  } else if (op == "startDragging") {
    if (w->press_button == 0) {
      reply(false, "no pointer press to drag from");
      return;
    }
    gtk_window_begin_move_drag(win, w->press_button, w->press_x, w->press_y, w->press_time);
  } else {
    reply(false, "unknown window operation");
    return;
  }
  reply(true, "null");
}

std::unique_ptr<Window> page_window(const std::string& label, const GdkRGBA& background, bool child_views) {
  auto w = std::make_unique<Window>();
  w->label = label;
  w->content = webkit_user_content_manager_new();
  attach_page_channel(w.get());

  // Playback may start without a click in the page: from the tray, the overlay
  // card or a queue moving on by itself.
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app_web_context(), "user-content-manager",
                                         w->content, "website-policies", policies, nullptr));
  g_object_unref(policies);
  WebKitSettings* settings = webkit_web_view_get_settings(w->view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  if (!has_gpu()) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_web_view_set_background_color(w->view, &background);
  // Files dropped on the window are not opened by the runtime.
  gtk_drag_dest_unset(GTK_WIDGET(w->view));

  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkCssProvider* css = gtk_css_provider_new();
  char css_text[96];
  std::snprintf(css_text, sizeof css_text, "window { background-color: rgba(%d, %d, %d, %g); }",
                int(background.red * 255), int(background.green * 255), int(background.blue * 255), background.alpha);
  gtk_css_provider_load_from_data(css, css_text, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(w->window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  GtkWidget* content = GTK_WIDGET(w->view);
  if (child_views) {
    // The page's view fills the window; child views (the provider player) lie over it.
    w->overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(w->overlay), content);
    content = w->overlay;
  }
  gtk_container_add(GTK_CONTAINER(w->window), content);

  g_signal_connect(w->view, "button-press-event", G_CALLBACK(on_press), w.get());
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w.get());
  return w;
}

void load_page(Window* w, const std::string& page) {
  std::string uri = std::string(kAppOrigin) + page;
  webkit_web_view_load_uri(w->view, uri.c_str());
}

Result<void> create_window(const WindowConfig& config) {
  if (find_window(config.label)) return fail("a window with the label " + config.label + " already exists");
  GdkRGBA bg{((config.background >> 16) & 255) / 255.0, ((config.background >> 8) & 255) / 255.0,
             (config.background & 255) / 255.0, 1.0};
  auto w = page_window(config.label, bg, /*child_views=*/true);
  GtkWindow* win = GTK_WINDOW(w->window);
  gtk_window_set_title(win, config.title.c_str());
  // The sizes are wishes: an undecorated window larger than the screen would
  // hide its own title bar buttons, so everything is cut to the work area.
  GdkRectangle area = opening_work_area();
  auto fit = [](int wish, int room) { return room > 0 ? std::min(wish, room) : wish; };
  int width = fit(config.width, area.width), height = fit(config.height, area.height);
  gtk_window_set_default_size(win, width, height);
  if (config.min_width || config.min_height) {
    GdkGeometry hints{};
    hints.min_width = fit(config.min_width, area.width);
    hints.min_height = fit(config.min_height, area.height);
    gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(win, config.decorated ? TRUE : FALSE);
  if (config.centered) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  // The window opens beyond the screen's edge, where the page loads and draws,
  // and comes onto the screen when it has content: its first frame there is
  // the page, not an empty box.
  w->offscreen = true;
  w->home_x = area.x + (area.width - width) / 2;
  w->home_y = area.y + (area.height - height) / 2;
  gtk_window_move(win, -4 * width, -4 * height);
  Window* raw = add_window(std::move(w));
  follow_seen(raw);
  load_page(raw, config.page);
  gtk_widget_show_all(raw->window);
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, first_show_limit_ms(),
      [](gpointer label) -> gboolean {
        page_has_content(find_window(*static_cast<std::string*>(label)));
        return G_SOURCE_REMOVE;
      },
      new std::string(config.label), [](gpointer label) { delete static_cast<std::string*>(label); });
  return {};
}

void page_has_content(Window* w) {
  if (!w || !w->offscreen) return;
  w->offscreen = false;
  gtk_window_move(GTK_WINDOW(w->window), w->home_x, w->home_y);
}

bool window_exists(const std::string& label) { return find_window(label) != nullptr; }

void present_window(const std::string& label, std::uint32_t timestamp) {
  Window* w = find_window(label);
  if (!w) return;
  page_has_content(w);  // asked for before its page has drawn: it comes at once
  gtk_widget_show(w->window);
  gtk_window_deiconify(GTK_WINDOW(w->window));
  if (timestamp)
    gtk_window_present_with_time(GTK_WINDOW(w->window), timestamp);
  else
    gtk_window_present(GTK_WINDOW(w->window));
}

void hide_window(const std::string& label) {
  if (Window* w = find_window(label)) gtk_widget_hide(w->window);
}

void minimize_window(const std::string& label) {
  Window* w = find_window(label);
  if (!w) return;
  // On a hidden window this marks it to map minimised.
  gtk_window_iconify(GTK_WINDOW(w->window));
  gtk_widget_show(w->window);
}

bool window_visible(const std::string& label) {
  Window* w = find_window(label);
  return w && gtk_widget_get_visible(w->window);
}

}  // namespace vl::platform
