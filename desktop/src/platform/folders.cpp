/*
 * Works out the application's folders from the XDG variables or the home folder, without creating
 * them.
 */
#include "platform/folders.h"

#include <glib.h>

#include "vl/settings.h"

namespace vl::platform {

std::string xdg_dir(const char* var, const char* fallback_under_home) {
  const char* v = g_getenv(var);
  // A relative or empty value is treated as unset.
  if (v && *v == '/') return v;
  const char* home = g_get_home_dir();
  return std::string(home ? home : "") + "/" + fallback_under_home;
}

namespace {

Result<std::string> app_folder(const char* var, const char* fallback_under_home, const char* what) {
  std::string dir = xdg_dir(var, fallback_under_home);
  // Reached when the home folder is itself relative: "x" gives "x/.local/state", which is refused.
  if (dir.empty() || dir[0] != '/') return fail(std::string("the ") + what + " folder cannot be found");
  return dir + "/" + settings::app_id();
}

}  // namespace

Result<std::string> local_data_folder() { return app_folder("XDG_DATA_HOME", ".local/share", "local data"); }

Result<std::string> state_folder() { return app_folder("XDG_STATE_HOME", ".local/state", "state"); }

}  // namespace vl::platform
