#include "platform/top_navigation.h"

#include <string_view>

namespace vl::platform {
namespace {

// WebKitGTK asks navigation-action decisions for frames too, without saying
// which frame: the page's own navigations are told apart at their response,
// before anything of the new page is shown. Pages of the about: scheme load
// without a response and a refused blob: response leaves the page unable to
// load anything, so both are refused at the action already; for a frame that
// only keeps its empty document. about:srcdoc exists in frames alone.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  const auto& filter = *static_cast<NavigationFilter*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (uri && filter(uri)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string_view target = uri ? uri : "";
    bool early = (target.starts_with("about:") && target != "about:srcdoc") || target.starts_with("blob:");
    if (early && !filter(std::string(target))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// A refused navigation that fails before its response (nothing answers on
// an http port, say) would otherwise put the runtime's error page in place
// of the page.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer data) {
  const auto& filter = *static_cast<NavigationFilter*>(data);
  return uri && !filter(uri) ? TRUE : FALSE;
}

}  // namespace

void filter_top_navigations(WebKitWebView* view, NavigationFilter filter) {
  auto* kept = new NavigationFilter(std::move(filter));
  g_object_set_data_full(G_OBJECT(view), "vl-navigation-filter", kept,
                         [](gpointer data) { delete static_cast<NavigationFilter*>(data); });
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), kept);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), kept);
}

}  // namespace vl::platform
