#include "platform/player_view.h"

#include <algorithm>
#include <cstdint>
#include <future>
#include <map>
#include <mutex>
#include <optional>

#include "platform/folders.h"
#include "platform/top_navigation.h"
#include "platform/window_table.h"

namespace vl::platform {
namespace {

// Labels are reserved and freed under this lock from any thread; the views
// themselves are touched on the event loop only, found by a number that is
// never reused, so a request for a closed view finds nothing.
std::mutex g_mu;
std::map<std::string, std::uint64_t> g_labels;  // guarded by g_mu
std::uint64_t g_next_id = 1;                    // guarded by g_mu
std::map<std::uint64_t, GtkWidget*> g_views;    // event loop only

std::optional<std::uint64_t> id_of(const std::string& label) {
  std::lock_guard lock(g_mu);
  auto it = g_labels.find(label);
  if (it == g_labels.end()) return std::nullopt;
  return it->second;
}

// Runs f with the view on the event loop, if it still exists then.
void with_view(const std::string& label, std::function<void(GtkWidget*)> f) {
  auto id = id_of(label);
  if (!id) return;
  on_loop([id = *id, f = std::move(f)] {
    auto it = g_views.find(id);
    if (it != g_views.end()) f(it->second);
  });
}

// Physical pixels to the window's logical ones (GTK 3 scales by whole numbers).
void place(GtkWidget* view, int x, int y, int width, int height) {
  int scale = std::max(1, gtk_widget_get_scale_factor(view));
  gtk_widget_set_margin_start(view, x / scale);
  gtk_widget_set_margin_top(view, y / scale);
  gtk_widget_set_size_request(view, std::max(1, width / scale), std::max(1, height / scale));
}

struct Forget {
  std::string label;
  std::uint64_t id;
};

void on_view_destroyed(GtkWidget*, gpointer data) {
  auto* f = static_cast<Forget*>(data);
  g_views.erase(f->id);
  std::lock_guard lock(g_mu);
  auto it = g_labels.find(f->label);
  if (it != g_labels.end() && it->second == f->id) g_labels.erase(it);
}

// Every request for a new window is refused, and nothing opens anywhere.
gboolean on_new_window_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

WebKitWebContext* new_context(const ChildViewSpec& setup) {
  WebKitWebsiteDataManager* data;
  if (setup.ephemeral) {
    data = webkit_website_data_manager_new_ephemeral();
  } else {
    // The player's site data is this user's alone.
    g_mkdir_with_parents(setup.data_dir.c_str(), 0700);
    data = webkit_website_data_manager_new("base-data-directory", setup.data_dir.c_str(), "base-cache-directory",
                                           setup.data_dir.c_str(), nullptr);
    std::string cookies = setup.data_dir + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data), cookies.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  if (!setup.proxy.empty()) {
    WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(setup.proxy.c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
  }
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  return context;
}

Result<void> build(ChildViewSpec& setup) {
  Window* parent = find_window(setup.parent);
  if (!parent || !parent->overlay) return fail("window not found");
  std::uint64_t id;
  {
    std::lock_guard lock(g_mu);
    if (g_labels.count(setup.label)) return fail("a webview with label `" + setup.label + "` already exists");
    id = g_next_id++;
    g_labels[setup.label] = id;
  }
  WebKitWebContext* context = new_context(setup);
  // No user content manager of the app's: the page gets no host object and no command channel.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  g_object_unref(context);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  filter_top_navigations(view, std::move(setup.navigation_filter));
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_new_window_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);

  GtkWidget* widget = GTK_WIDGET(view);
  gtk_widget_set_halign(widget, GTK_ALIGN_START);
  gtk_widget_set_valign(widget, GTK_ALIGN_START);
  gtk_overlay_add_overlay(GTK_OVERLAY(parent->overlay), widget);
  place(widget, setup.x, setup.y, setup.width, setup.height);
  g_views[id] = widget;
  g_signal_connect_data(
      widget, "destroy", G_CALLBACK(on_view_destroyed), new Forget{setup.label, id},
      [](gpointer data, GClosure*) { delete static_cast<Forget*>(data); }, GConnectFlags(0));
  gtk_widget_show(widget);
  webkit_web_view_load_uri(view, setup.url.c_str());
  return {};
}

}  // namespace

bool child_view_exists(const std::string& label) { return id_of(label).has_value(); }

Result<void> close_child_view(const std::string& label) {
  std::uint64_t id;
  {
    std::lock_guard lock(g_mu);
    auto it = g_labels.find(label);
    if (it == g_labels.end()) return {};
    id = it->second;
    g_labels.erase(it);  // free for a successor at once
  }
  on_loop([id] {
    auto it = g_views.find(id);
    if (it != g_views.end()) gtk_widget_destroy(it->second);
  });
  return {};
}

Result<void> hide_child_view(const std::string& label) {
  with_view(label, [](GtkWidget* v) { gtk_widget_hide(v); });
  return {};
}

Result<void> show_child_view(const std::string& label) {
  with_view(label, [](GtkWidget* v) { gtk_widget_show(v); });
  return {};
}

Result<void> set_child_view_bounds(const std::string& label, int x, int y, int width, int height) {
  with_view(label, [=](GtkWidget* v) { place(v, x, y, width, height); });
  return {};
}

Result<void> create_child_view(ChildViewSpec setup) {
  auto done = std::make_shared<std::promise<Result<void>>>();
  auto result = done->get_future();
  on_loop([done, setup = std::move(setup)]() mutable { done->set_value(build(setup)); });
  return result.get();
}

}  // namespace vl::platform
