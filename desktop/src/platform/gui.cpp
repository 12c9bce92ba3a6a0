/*
 * Wraps the GTK basics: start-up, the main loop, handing work to it, the window hooks and the
 * default icon. init_gui must run first and on the thread that later calls run_loop, because
 * on_loop compares callers with the thread recorded there.
 */
#include "platform/gui.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "platform/window_table.h"

namespace vl::platform {
namespace {

std::thread::id g_loop_thread;
WindowHooks g_hooks;
GdkPixbuf* g_icon = nullptr;

}  // namespace

Result<void> init_gui() {
  // Takes effect only before GTK opens the display, so it must stay ahead of gtk_init_check.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return fail(std::string("cannot open display: ") + (display ? display : ""));
  }
  g_loop_thread = std::this_thread::get_id();
  return {};
}

void run_loop() { gtk_main(); }

void on_loop(std::function<void()> f) {
  if (std::this_thread::get_id() == g_loop_thread) {
    f();
    return;
  }
  // Moved to the heap because it may run after this call has returned; the destroy callback frees
  // it.
  auto* boxed = new std::function<void()>(std::move(f));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void after_pending(std::function<void()> f) {
  // The low idle priority lets events and redraws already waiting go first.
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(f)), [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void exit_now(int status) {
  // _exit does not flush stdio buffers, so that is done by hand.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

void set_window_hooks(WindowHooks hooks) { g_hooks = std::move(hooks); }

const WindowHooks& window_hooks() { return g_hooks; }

void set_default_icon(const Icon& icon) {
  if (icon.pixels.empty()) return;
  // Cairo's premultiplied ARGB32 to GdkPixbuf's straight RGBA.
  std::vector<guchar> rgba(std::size_t(icon.width) * icon.height * 4);
  for (std::size_t i = 0; i < icon.pixels.size(); ++i) {
    std::uint32_t p = icon.pixels[i];
    guchar a = p >> 24;
    // Undoes the premultiplication: a channel of 64 at alpha 128 becomes 127. Zero alpha gives 0
    // instead of a division by zero, and the cap keeps rounding within a byte.
    auto un = [a](std::uint32_t c) -> guchar { return a ? guchar(std::min<std::uint32_t>(255, c * 255 / a)) : 0; };
    rgba[i * 4 + 0] = un((p >> 16) & 255);
    rgba[i * 4 + 1] = un((p >> 8) & 255);
    rgba[i * 4 + 2] = un(p & 255);
    rgba[i * 4 + 3] = a;
  }
  // The pixbuf keeps this pointer and frees it with g_free, so it needs a GLib copy that outlives
  // the local vector.
  auto* data = static_cast<guchar*>(g_memdup2(rgba.data(), rgba.size()));
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
      data, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4,
      [](guchar* p, gpointer) { g_free(p); }, nullptr);
  gtk_window_set_default_icon(pixbuf);
  if (g_icon) g_object_unref(g_icon);
  g_icon = pixbuf;
}

bool has_default_icon() { return g_icon != nullptr; }

}  // namespace vl::platform
