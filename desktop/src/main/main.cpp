/*
 * Starts the program in one of two forms: a bare catalog server when the first argument is
 * "--catalog", or the windowed client. The client claims the single instance, builds its context,
 * registers assets and hooks, creates the window, runs setup and then stays in the GUI loop until
 * it ends. The order matters, since the log comes before anything that may fail and the assets and
 * hooks come before the window that uses them. A failed GUI start, window or setup is fatal, while
 * a failed media plugin is only logged.
 */
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "catalog/server.h"
#include "main/app.h"
#include "main/commands.h"
#include "main/commands/update.h"
#include "main/context.h"
#include "platform/app_scheme.h"
#include "platform/autostart.h"
#include "platform/folders.h"
#include "platform/gui.h"
#include "platform/icon.h"
#include "platform/main_window.h"
#include "platform/process.h"
#include "platform/session_end.h"
#include "platform/single_instance.h"
#include "platform/snapshot.h"
#include "platform/system_proxy.h"
#include "platform/web_media.h"
#include "vl/crash_log.h"
#include "vl/settings.h"

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;
constexpr int kWindowIconSize = 128;

// Reports to standard error and to the log, then leaves through exit_now, so no destructors or
// exit handlers run.
[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  vl::log_line(message);
  vl::platform::exit_now(101);
}

// The log in the state folder: what a windowed program cannot show on
// standard error (a fatal signal, the server child's end, a fatal stop).
void start_log(const char* name) {
  vl::install_crash_handler(vl::settings::app_version());
  auto folder = vl::platform::state_folder();
  // Without a state folder, or when the log cannot be opened, the program carries on.
  if (folder) (void)vl::open_log(*folder + "/" + name + ".log", name);
}

[[noreturn]] void run_catalog_only() {
  auto base = vl::catalog::start_catalog_server(vl::new_catalog_state(), true);
  if (!base) vl::platform::exit_now(0);  // the port is taken: end quietly
  // pause() returns after each handled signal, so the loop is what keeps the process alive.
  for (;;) pause();
}

// The context is built on a thread with a large stack, as the window runtime expects.
vl::shell::AppContext build_context_on_thread() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  // The new thread writes into this local object, so it must be joined before the object is read
  // or returned.
  vl::shell::AppContext context;
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* out) -> void* {
        *static_cast<vl::shell::AppContext*>(out) = vl::shell::build_context();
        return nullptr;
      },
      &context);
  pthread_attr_destroy(&attr);
  // Checked before the join, because a failed create leaves no thread to wait for.
  if (rc != 0) fatal("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  return context;
}

}  // namespace

int main(int argc, char** argv) {
  bool catalog_only = argc > 1 && std::strcmp(argv[1], "--catalog") == 0;
  start_log(catalog_only ? "vellomar-catalog" : "vellomar");
  vl::platform::use_desktop_proxy();
  if (catalog_only) run_catalog_only();

  auto self = vl::platform::self_path();  // resolved before anything can replace the file
  (void)self;
  // Before the second instance hands over: the environment must be set while
  // no other thread runs.
  if (auto media = vl::platform::prepare_web_media(); !media)
    vl::log_line("Vellomar media engine plugin: " + media.error().text);
  auto role = vl::platform::claim_instance(vl::settings::app_id(), argc, argv);
  // A second instance leaves here, before it removes stale updates or opens a window.
  if (role == vl::platform::InstanceRole::handed_over) vl::platform::exit_now(0);
  vl::shell::remove_stale_updates();

  vl::shell::AppContext context = build_context_on_thread();

  if (auto gui = vl::platform::init_gui(); !gui) fatal("Vellomar startup: " + gui.error().text);
  vl::platform::set_default_icon(vl::platform::draw_app_icon(kWindowIconSize));
  // Must precede create_window, whose page is fetched through this lookup. The policy is sent with
  // each served file.
  vl::platform::set_assets(vl::shell::find_asset, context.content_security_policy);
  vl::platform::set_window_hooks({
      .close_requested = vl::shell::on_main_window_close_requested,
      .destroyed = vl::shell::on_window_destroyed,
      .hide_requested = vl::shell::on_hide_requested,
      .invoke = vl::shell::invoke_handler,
      .autostart = [](const std::string& op) -> vl::Result<bool> {
        // The result is the state after the operation: true for "enable", false for "disable", and
        // what the entry file says for "isEnabled".
        if (op == "enable") {
          auto program = vl::platform::self_path();
          if (!program) return std::unexpected(program.error());
          auto r = vl::platform::autostart_enable(*program);
          if (!r) return std::unexpected(r.error());
          return true;
        }
        if (op == "disable") {
          auto r = vl::platform::autostart_disable();
          if (!r) return std::unexpected(r.error());
          return false;
        }
        if (op == "isEnabled") return vl::platform::autostart_enabled();
        return vl::fail("unknown autostart operation");
      },
      .page_loaded =
          [](const std::string& label) {
            // The snapshot is taken only for the main window, and only when the settings name a
            // file for it.
            if (label == vl::shell::kMainLabel && !vl::settings::snapshot_file().empty())
              vl::platform::snapshot(label, vl::settings::snapshot_file());
          },
      .seen_changed = vl::shell::on_window_seen,
  });

  if (auto w = vl::platform::create_window(context.main_window); !w) fatal("Vellomar startup: " + w.error().text);
  if (auto setup = vl::shell::setup_app(); !setup) fatal("Failed to setup app: " + setup.error().text);
  // Handovers are served only once the window exists and setup has succeeded.
  vl::platform::serve_handovers(vl::shell::on_second_instance);
  vl::platform::on_session_end(vl::shell::quit_app);
  vl::platform::run_loop();
  vl::platform::exit_now(0);
}
