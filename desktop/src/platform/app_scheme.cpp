/*
 * Serves the embedded interface to WebKit under a custom scheme. set_assets stores the lookup and
 * the page policy in globals, and serve_asset reads them for each request. app_web_context creates
 * the one web context on first use, with its storage folders and the scheme handler already in
 * place, and returns that same context afterwards.
 */
#include "platform/app_scheme.h"

#include "platform/folders.h"
#include "platform/window_table.h"
#include "vl/settings.h"

namespace vl::platform {

const char* const kAppOrigin = "vlui://localhost";

namespace {

constexpr const char* kScheme = "vlui";

// The page's own store may fill the volume its data folder is on: WebKit's
// default per-origin quota (1 GiB) is below the offline cache's default limit
// of 2 GiB. The page counts against the limit the user chose; a full disk
// still fails the write with the database's error.
constexpr double kOriginStorageRatio = 1.0;

// Until set_assets fills this, each request is answered as not found.
AssetSource g_assets;
std::string g_csp;
WebKitWebContext* g_context = nullptr;

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string prefix = std::string(kAppOrigin) + "/";
  std::optional<Asset> asset;
  if (uri && g_str_has_prefix(uri, prefix.c_str()) && path && g_assets) asset = g_assets(path);
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes handed to WebKit point straight into the shared string. This extra reference on the
  // heap keeps the string alive until the last user of the bytes is done, when the free function
  // deletes it.
  auto* keep = new std::shared_ptr<const std::string>(asset->body);
  GBytes* bytes =
      g_bytes_new_with_free_func((*keep)->data(), (*keep)->size(),
                                 [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); }, keep);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
  if (!g_csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", g_csp.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These release only this function's own references; WebKit holds what it still needs to finish
  // sending.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void set_assets(AssetSource source, std::string csp) {
  g_assets = std::move(source);
  g_csp = std::move(csp);
}

WebKitWebContext* app_web_context() {
  if (g_context) return g_context;
  // Both folders end in the application's id, which keeps the page's stored data between runs and
  // apart from other programs.
  std::string data = xdg_dir("XDG_DATA_HOME", ".local/share") + "/" + settings::app_id();
  std::string cache = xdg_dir("XDG_CACHE_HOME", ".cache") + "/" + settings::app_id();
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(),
                                      "origin-storage-ratio", kOriginStorageRatio, nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  // The context keeps its own reference to the manager.
  g_object_unref(manager);
  // Registered before the context is handed out, so no view can ask for a page without a handler.
  webkit_web_context_register_uri_scheme(context, kScheme, serve_asset, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Marks the pages as a secure origin, so they are not treated as insecure content.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  g_context = context;
  return context;
}

// A view that has no address yet gives null and counts as not showing the page.
bool shows_app_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  std::string prefix = std::string(kAppOrigin) + "/";
  return uri && std::string_view(uri).starts_with(prefix);
}

}  // namespace vl::platform
