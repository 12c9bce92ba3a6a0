#include "folders.h"

#include <glib.h>

#include "vl/settings.h"

namespace vl::platform {

std::string xdg_dir(const char* var, const char* fallback_under_home) {
  const char* v = g_getenv(var);
  if (v && *v == '/') return v;
  const char* home = g_get_home_dir();
  return std::string(home ? home : "") + "/" + fallback_under_home;
}

Result<std::string> local_data_folder() {
  std::string dir = xdg_dir("XDG_DATA_HOME", ".local/share");
  if (dir.empty() || dir[0] != '/') return fail("the local data folder cannot be found");
  return dir + "/" + settings::app_id();
}

}  // namespace vl::platform
