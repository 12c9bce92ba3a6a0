#include "gui.h"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <map>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "host_script.h"

namespace vl::platform {

const char* const kAppOrigin = "vlui://localhost";

namespace {

constexpr const char* kScheme = "vlui";
constexpr const char* kAppId = "app.vellomar.music";
constexpr guint kSnapshotDelayMs = 2000;

struct Window {
  std::string label;
  NavigationFilter filter;  // site windows only
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  // Last primary press on the page, for window moves started by the page.
  int press_button = 0;
  int press_x = 0, press_y = 0;
  guint32 press_time = 0;
};

struct Gui {
  AssetSource assets;
  std::string csp;
  WindowHooks hooks;
  WebKitWebContext* context = nullptr;
  std::map<std::string, std::unique_ptr<Window>> windows;
  GdkPixbuf* icon = nullptr;
  std::thread::id loop_thread;
};

Gui& gui() {
  static Gui g;
  return g;
}

Window* find(const std::string& label) {
  auto it = gui().windows.find(label);
  return it == gui().windows.end() ? nullptr : it->second.get();
}

std::string xdg_dir(const char* var, const char* fallback_under_home) {
  const char* v = g_getenv(var);
  if (v && *v == '/') return v;
  return std::string(g_get_home_dir()) + "/" + fallback_under_home;
}

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string prefix = std::string(kAppOrigin) + "/";
  std::optional<Asset> asset;
  if (uri && g_str_has_prefix(uri, prefix.c_str()) && path && gui().assets) asset = gui().assets(path);
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* copy = new std::string(std::move(asset->body));
  GBytes* bytes = g_bytes_new_with_free_func(copy->data(), copy->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, copy);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
  if (!gui().csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", gui().csp.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

WebKitWebContext* web_context() {
  if (gui().context) return gui().context;
  std::string data = xdg_dir("XDG_DATA_HOME", ".local/share") + "/" + kAppId;
  std::string cache = xdg_dir("XDG_CACHE_HOME", ".cache") + "/" + kAppId;
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_register_uri_scheme(context, kScheme, serve_asset, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  gui().context = context;
  return context;
}

std::string uri_of(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri ? uri : "";
}

bool from_app_page(WebKitWebView* view) {
  std::string uri = uri_of(view);
  std::string prefix = std::string(kAppOrigin) + "/";
  return uri.compare(0, prefix.size(), prefix) == 0;
}

void window_op(Window* w, const std::string& op, Reply reply) {
  GtkWindow* win = GTK_WINDOW(w->window);
  if (op == "minimize") gtk_window_iconify(win);
  else if (op == "toggleMaximize") {
    if (gtk_window_is_maximized(win)) gtk_window_unmaximize(win); else gtk_window_maximize(win);
  } else if (op == "hide") gtk_widget_hide(w->window);
  else if (op == "close") {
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

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  Window* w = static_cast<Window*>(data);
  webkit_script_message_reply_ref(reply);
  // Answers are made in the context the message came from.
  JSCContext* ctx = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  auto answered = std::make_shared<bool>(false);
  Reply respond = [reply, ctx, answered](bool ok, const std::string& text) {
    on_loop([reply, ctx, answered, ok, text] {
      if (*answered) return;
      *answered = true;
      if (ok) {
        JSCValue* v = jsc_value_new_string(ctx, text.c_str());
        webkit_script_message_reply_return_value(reply, v);
        g_object_unref(v);
      } else {
        webkit_script_message_reply_return_error_message(reply, text.c_str());
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(ctx);
    });
  };
  // Only the embedded pages of the app's own origin reach native code.
  if (!from_app_page(w->view) || !jsc_value_is_string(value)) {
    respond(false, "Нет доступа");
    return TRUE;
  }
  char* raw = jsc_value_to_string(value);
  std::string text = raw ? raw : "";
  g_free(raw);
  auto message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object() || !message.contains("kind") || !message["kind"].is_string() || !message.contains("name") ||
      !message["name"].is_string()) {
    respond(false, "invalid message");
    return TRUE;
  }
  std::string kind = message["kind"];
  std::string name = message["name"];
  std::string args = message.contains("args") && message["args"].is_string() ? message["args"].get<std::string>() : "{}";
  if (kind == "invoke") {
    if (gui().hooks.invoke) gui().hooks.invoke(w->label, name, args, respond);
    else respond(false, "Command " + name + " not found");
  } else if (kind == "window") {
    window_op(w, name, respond);
  } else if (kind == "autostart" && gui().hooks.autostart) {
    auto r = gui().hooks.autostart(name);
    if (!r) respond(false, r.error().text);
    else respond(true, name == "isEnabled" ? (*r ? "true" : "false") : "null");
  } else {
    respond(false, "invalid message");
  }
  return TRUE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  Window* w = static_cast<Window*>(data);
  return gui().hooks.close_requested && gui().hooks.close_requested(w->label) ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  Window* w = static_cast<Window*>(data);
  std::string label = w->label;
  gui().windows.erase(label);
  if (gui().hooks.destroyed) gui().hooks.destroyed(label);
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

gboolean on_site_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  Window* w = static_cast<Window*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || !w->filter) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!uri || !w->filter(uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  Window* w = static_cast<Window*>(data);
  if (event == WEBKIT_LOAD_FINISHED && gui().hooks.page_loaded) gui().hooks.page_loaded(w->label);
}

}  // namespace

Result<void> init_gui() {
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return fail(std::string("cannot open display: ") + (display ? display : ""));
  }
  gui().loop_thread = std::this_thread::get_id();
  return {};
}

void run_loop() { gtk_main(); }

void on_loop(std::function<void()> f) {
  if (std::this_thread::get_id() == gui().loop_thread) {
    f();
    return;
  }
  auto* boxed = new std::function<void()>(std::move(f));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void exit_now(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

void set_assets(AssetSource source, std::string csp) {
  gui().assets = std::move(source);
  gui().csp = std::move(csp);
}

void set_window_hooks(WindowHooks hooks) { gui().hooks = std::move(hooks); }

void set_default_icon(const Icon& icon) {
  if (icon.pixels.empty()) return;
  // Cairo's premultiplied ARGB32 to GdkPixbuf's straight RGBA.
  std::vector<guchar> rgba(std::size_t(icon.width) * icon.height * 4);
  for (std::size_t i = 0; i < icon.pixels.size(); ++i) {
    std::uint32_t p = icon.pixels[i];
    guchar a = p >> 24;
    auto un = [a](std::uint32_t c) -> guchar { return a ? guchar(std::min<std::uint32_t>(255, c * 255 / a)) : 0; };
    rgba[i * 4 + 0] = un((p >> 16) & 255);
    rgba[i * 4 + 1] = un((p >> 8) & 255);
    rgba[i * 4 + 2] = un(p & 255);
    rgba[i * 4 + 3] = a;
  }
  auto* data = static_cast<guchar*>(g_memdup2(rgba.data(), rgba.size()));
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(data, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4,
                                               [](guchar* p, gpointer) { g_free(p); }, nullptr);
  gtk_window_set_default_icon(pixbuf);
  if (gui().icon) g_object_unref(gui().icon);
  gui().icon = pixbuf;
}

bool has_default_icon() { return gui().icon != nullptr; }

Result<void> create_window(const WindowConfig& config) {
  if (find(config.label)) return fail("a window with the label " + config.label + " already exists");
  auto w = std::make_unique<Window>();
  w->label = config.label;
  w->content = webkit_user_content_manager_new();
  const char* allow[] = {"vlui://localhost/*", nullptr};
  WebKitUserScript* host = webkit_user_script_new(platform::kHostScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(w->content, host);
  webkit_user_script_unref(host);
  WebKitUserScript* bridge = webkit_user_script_new_for_world(platform::kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld,
                                                              allow, nullptr);
  webkit_user_content_manager_add_script(w->content, bridge);
  webkit_user_script_unref(bridge);
  webkit_user_content_manager_register_script_message_handler_with_reply(w->content, kBridgeHandler, kBridgeWorld);
  std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandler;
  g_signal_connect(w->content, signal.c_str(), G_CALLBACK(on_message), w.get());

  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(), "user-content-manager",
                                         w->content, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(w->view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  GdkRGBA bg{((config.background >> 16) & 255) / 255.0, ((config.background >> 8) & 255) / 255.0,
             (config.background & 255) / 255.0, 1.0};
  webkit_web_view_set_background_color(w->view, &bg);
  // Files dropped on the window are not opened by the runtime.
  gtk_drag_dest_unset(GTK_WIDGET(w->view));

  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(w->window);
  gtk_window_set_title(win, config.title.c_str());
  gtk_window_set_default_size(win, config.width, config.height);
  if (config.min_width || config.min_height) {
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(win, config.decorated ? TRUE : FALSE);
  if (config.centered) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  GtkCssProvider* css = gtk_css_provider_new();
  char css_text[96];
  std::snprintf(css_text, sizeof css_text, "window { background-color: #%06x; }", config.background & 0xffffff);
  gtk_css_provider_load_from_data(css, css_text, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(w->window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));

  Window* raw = w.get();
  g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete), raw);
  g_signal_connect(w->window, "destroy", G_CALLBACK(on_destroy), raw);
  g_signal_connect(w->view, "button-press-event", G_CALLBACK(on_press), raw);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), raw);
  gui().windows[config.label] = std::move(w);

  std::string uri = std::string(kAppOrigin) + config.page;
  webkit_web_view_load_uri(raw->view, uri.c_str());
  gtk_widget_show_all(raw->window);
  return {};
}

bool window_exists(const std::string& label) { return find(label) != nullptr; }

Result<void> open_site_window(const std::string& label, const std::string& title, const std::string& url, int width,
                              int height, NavigationFilter filter) {
  if (Window* w = find(label)) {
    webkit_web_view_load_uri(w->view, url.c_str());
    gtk_window_deiconify(GTK_WINDOW(w->window));
    gtk_window_present(GTK_WINDOW(w->window));
    return {};
  }
  auto w = std::make_unique<Window>();
  w->label = label;
  w->filter = std::move(filter);
  w->view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w->window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(w->window), width, height);
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  Window* raw = w.get();
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_site_policy), raw);
  g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete), raw);
  g_signal_connect(w->window, "destroy", G_CALLBACK(on_destroy), raw);
  gui().windows[label] = std::move(w);
  webkit_web_view_load_uri(raw->view, url.c_str());
  gtk_widget_show_all(raw->window);
  return {};
}

void present_window(const std::string& label, std::uint32_t timestamp) {
  Window* w = find(label);
  if (!w) return;
  gtk_widget_show(w->window);
  gtk_window_deiconify(GTK_WINDOW(w->window));
  if (timestamp) gtk_window_present_with_time(GTK_WINDOW(w->window), timestamp);
  else gtk_window_present(GTK_WINDOW(w->window));
}

void hide_window(const std::string& label) {
  if (Window* w = find(label)) gtk_widget_hide(w->window);
}

bool window_visible(const std::string& label) {
  Window* w = find(label);
  return w && gtk_widget_get_visible(w->window);
}

void emit(const std::string& label, const std::string& event, const std::string& payload_json) {
  Window* w = find(label);
  if (!w) return;
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", "event", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(payload_json.c_str()));
  webkit_web_view_call_async_javascript_function(
      w->view, "if (typeof window.__vellomarEmit === 'function') window.__vellomarEmit(event, payload);", -1,
      g_variant_builder_end(&builder), nullptr, nullptr, nullptr, nullptr, nullptr);
}

namespace {

void take_snapshot(const std::string& label, const std::string& png_path) {
  Window* w = find(label);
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
  // Scripts of the page render after its load has finished; give them a moment.
  auto* job = new std::pair<std::string, std::string>(label, png_path);
  g_timeout_add(kSnapshotDelayMs, [](gpointer data) -> gboolean {
    std::unique_ptr<std::pair<std::string, std::string>> j(static_cast<std::pair<std::string, std::string>*>(data));
    take_snapshot(j->first, j->second);
    return G_SOURCE_REMOVE;
  }, job);
}

}  // namespace vl::platform
