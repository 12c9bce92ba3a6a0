// The benchmark's reference for the desktop client: one GTK 3 window with one
// WebKitGTK view that loads a built interface folder through a custom scheme,
// with the web view's default settings and nothing else; with "autoplay" its
// media may start without a click, under the policy the client's own view has.
//
//   vl_bare_webview DIST_DIR [WIDTH HEIGHT] [autoplay]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string g_root;

const char* mime_of(const std::string& path) {
  struct Kind {
    const char* ext;
    const char* type;
  };
  static const Kind kinds[] = {{".html", "text/html"},        {".js", "text/javascript"}, {".css", "text/css"},
                               {".svg", "image/svg+xml"},     {".png", "image/png"},      {".woff2", "font/woff2"},
                               {".json", "application/json"}, {".wav", "audio/wav"}};
  for (const auto& k : kinds)
    if (path.size() >= std::strlen(k.ext) &&
        path.compare(path.size() - std::strlen(k.ext), std::string::npos, k.ext) == 0)
      return k.type;
  return "application/octet-stream";
}

// Each request reads its file from the folder, as a plain custom scheme does.
void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  gchar* body = nullptr;
  gsize size = 0;
  if (path.find("..") != std::string::npos || !g_file_get_contents((g_root + path).c_str(), &body, &size, nullptr)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(body, gssize(size), g_free);
  webkit_uri_scheme_request_finish(request, stream, gint64(size), mime_of(path));
  g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
  bool autoplay = argc > 2 && std::strcmp(argv[argc - 1], "autoplay") == 0;
  if (autoplay) --argc;
  if (argc != 2 && argc != 4) {
    g_printerr("usage: vl_bare_webview DIST_DIR [WIDTH HEIGHT] [autoplay]\n");
    return 2;
  }
  g_root = argv[1];
  int width = argc == 4 ? std::atoi(argv[2]) : 1440;
  int height = argc == 4 ? std::atoi(argv[3]) : 890;
  gtk_init(&argc, &argv);

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "vlui", serve, nullptr, nullptr);
  // Module scripts of a custom scheme load only from a secure, CORS-enabled one.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "vlui");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "vlui");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare webview");
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies(
      "autoplay", autoplay ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND, nullptr);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "website-policies", policies, nullptr));
  g_object_unref(policies);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "vlui://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
