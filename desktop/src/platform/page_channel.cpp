/*
 * Carries messages both ways between a window's page and native code. attach_page_channel installs
 * the scripts and connects on_message, which checks a request from the page, passes it on by its
 * kind and answers through a one-shot reply run on the event loop. The other way, emit and
 * emit_and_wait look a window up by label and call a function that the page itself defines, the
 * second with a wait that ends on the page's answer or on a time limit.
 */
#include "platform/page_channel.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/host_script.h"
#include "platform/window_table.h"

namespace vl::platform {
namespace {

// Returns TRUE on each path, refusals included, because the answer travels through `respond` and
// may come after this handler has returned.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  Window* w = static_cast<Window*>(data);
  // This reference and the one on the context keep both alive until the answer. They are dropped
  // only in the closure below, so a hook that takes `respond` has to call it eventually.
  webkit_script_message_reply_ref(reply);
  // Answers are made in the context the message came from.
  JSCContext* ctx = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  // Shared by all copies of `respond`, so a second answer stops before it touches the reply and
  // context already released. It is read and set only inside on_loop, hence no lock.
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
  if (!shows_app_page(w->view) || !jsc_value_is_string(value)) {
    respond(false, "Нет доступа");
    return TRUE;
  }
  char* raw = jsc_value_to_string(value);
  std::string text = raw ? raw : "";
  g_free(raw);
  // With exceptions turned off, malformed text gives a discarded value, which the is_object() test
  // below turns away.
  auto message = nlohmann::json::parse(text, nullptr, false);
  // These type checks must precede the string conversions below, which throw on any other type.
  if (!message.is_object() || !message.contains("kind") || !message["kind"].is_string() || !message.contains("name") ||
      !message["name"].is_string()) {
    respond(false, "invalid message");
    return TRUE;
  }
  std::string kind = message["kind"];
  std::string name = message["name"];
  // The arguments are JSON text inside a string: "args":"{\"a\":1}" passes on {"a":1}, whereas a
  // nested object, like a missing field, becomes "{}".
  std::string args =
      message.contains("args") && message["args"].is_string() ? message["args"].get<std::string>() : "{}";
  const auto& hooks = window_hooks();
  if (kind == "invoke") {
    if (hooks.invoke)
      hooks.invoke(w->label, name, args, respond);
    else
      respond(false, "Command " + name + " not found");
  } else if (kind == "content") {
    page_has_content(w);
    // Sent as a string, so the page gets the four characters null and not a null value.
    respond(true, "null");
  } else if (kind == "window") {
    window_op(w, name, respond);
  } else if (kind == "autostart" && hooks.autostart) {
    auto r = hooks.autostart(name);
    if (!r)
      respond(false, r.error().text);
    else
      respond(true, name == "isEnabled" ? (*r ? "true" : "false") : "null");
  } else {
    // Also reached by "autostart" when no such hook is set; a missing invoke hook gets its own
    // text above.
    respond(false, "invalid message");
  }
  return TRUE;
}

}  // namespace

// The host script runs in the page's own world, while the bridge and the message handler share
// kBridgeWorld, so the page's scripts do not see the handler directly. `w` is passed on unowned
// and must outlive the signal connection.
void attach_page_channel(Window* w) {
  const char* allow[] = {"vlui://localhost/*", nullptr};
  WebKitUserScript* host = webkit_user_script_new(kHostScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(w->content, host);
  webkit_user_script_unref(host);
  WebKitUserScript* bridge =
      webkit_user_script_new_for_world(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allow, nullptr);
  webkit_user_content_manager_add_script(w->content, bridge);
  webkit_user_script_unref(bridge);
  webkit_user_content_manager_register_script_message_handler_with_reply(w->content, kBridgeHandler, kBridgeWorld);
  std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandler;
  g_signal_connect(w->content, signal.c_str(), G_CALLBACK(on_message), w);
}

namespace {

// The script's own arguments are the event and its payload text.
GVariant* emit_arguments(const std::string& event, const std::string& payload_json) {
  // The keys become the names `event` and `payload` in the script text of both callers, so they
  // must change together. The result is a floating reference that the WebKit call takes over.
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", "event", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(payload_json.c_str()));
  return g_variant_builder_end(&builder);
}

// One wait for a page: ended by the page's answer or by the limit, the first
// of them calling `done`.
struct PageWait {
  std::function<void()> done;
  guint limit = 0;

  // Removing the timer frees its share of this object, so a caller must hold another share
  // meanwhile. `done` is emptied before it runs, which makes a later or nested call harmless.
  void finish() {
    if (limit) g_source_remove(limit);
    limit = 0;
    if (auto f = std::exchange(done, nullptr)) f();
  }
};

}  // namespace

void emit(const std::string& label, const std::string& event, const std::string& payload_json) {
  Window* w = find_window(label);
  if (!w) return;
  webkit_web_view_call_async_javascript_function(
      w->view, "if (typeof window.__vellomarEmit === 'function') window.__vellomarEmit(event, payload);", -1,
      emit_arguments(event, payload_json), nullptr, nullptr, nullptr, nullptr, nullptr);
}

// With a limit of 2000 ms, a page that settles after 300 ms removes the timer and runs `done`; one
// that settles after 3000 ms finds `done` already run at 2000 and only frees its share.
void emit_and_wait(const std::string& label, const std::string& event, const std::string& payload_json,
                   unsigned limit_ms, std::function<void()> done) {
  Window* w = find_window(label);
  if (!w) {
    done();
    return;
  }
  // Held by the limit's timer and by the script's callback; the later of them frees it.
  auto* wait = new std::shared_ptr<PageWait>(std::make_shared<PageWait>());
  (*wait)->done = std::move(done);
  (*wait)->limit = g_timeout_add_full(
      G_PRIORITY_DEFAULT, limit_ms,
      [](gpointer p) -> gboolean {
        auto& held = *static_cast<std::shared_ptr<PageWait>*>(p);
        held->limit = 0;  // this source ends with this call
        held->finish();
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<PageWait>(*wait), [](gpointer p) { delete static_cast<std::shared_ptr<PageWait>*>(p); });
  webkit_web_view_call_async_javascript_function(
      w->view, "if (typeof window.__vellomarEmit === 'function') await window.__vellomarEmit(event, payload);", -1,
      emit_arguments(event, payload_json), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer p) {
        std::unique_ptr<std::shared_ptr<PageWait>> held(static_cast<std::shared_ptr<PageWait>*>(p));
        // A failure of the page's script ends the wait as well.
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        if (value) g_object_unref(value);
        (*held)->finish();
      },
      wait);
}

}  // namespace vl::platform
