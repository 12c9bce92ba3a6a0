/*
 * Switches start at log-on by writing, deleting or reading one desktop entry in the user's
 * configuration folder. No state is kept in memory, so each query reflects the file as it stands.
 */
#include "platform/autostart.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>

#include "vl/settings.h"

namespace vl::platform {
namespace {

std::string autostart_file() {
  return std::string(g_get_user_config_dir()) + "/autostart/" + settings::app_id() + ".desktop";
}

}  // namespace

std::string desktop_entry_value(const std::string& value) {
  // Values of string keys escape backslashes once more.
  std::string out;
  for (char c : value) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string desktop_exec_quote(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    // A single percent sign would begin a field code in Exec, so "50%" is written "50%%".
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

Result<void> autostart_enable(const std::string& program) {
  std::string dir = std::string(g_get_user_config_dir()) + "/autostart";
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return fail(std::strerror(errno));
  // Quoting comes first and value escaping second, as a reader undoes them in reverse. A dollar
  // sign in the path becomes \$ and then \\$ in the file.
  std::string text =
      "[Desktop Entry]\nType=Application\nName=Vellomar\nExec=" + desktop_entry_value(desktop_exec_quote(program)) +
      "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  GError* error = nullptr;
  if (!g_file_set_contents(autostart_file().c_str(), text.c_str(), -1, &error)) {
    std::string msg = error->message;
    g_error_free(error);
    return fail(msg);
  }
  return {};
}

Result<void> autostart_disable() {
  // A file that is already gone counts as success, so disabling twice is harmless.
  if (g_unlink(autostart_file().c_str()) != 0 && errno != ENOENT) return fail(std::strerror(errno));
  return {};
}

bool autostart_enabled() {
  GKeyFile* file = g_key_file_new();
  bool enabled = false;
  if (g_key_file_load_from_file(file, autostart_file().c_str(), G_KEY_FILE_NONE, nullptr)) {
    GError* error = nullptr;
    gboolean hidden = g_key_file_get_boolean(file, "Desktop Entry", "Hidden", &error);
    // An entry without a Hidden key sets the error and counts as enabled; only a file that fails
    // to load or says Hidden=true is disabled.
    enabled = error ? true : !hidden;
    if (error) g_error_free(error);
  }
  g_key_file_free(file);
  return enabled;
}

}  // namespace vl::platform
