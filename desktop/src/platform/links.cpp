/*
 * Opens links through GIO and registers a program as the handler of the application's own link
 * scheme. Registration writes the desktop entry first, then its icon, and last the default in
 * mimeapps.list, so the default is not set when writing the entry failed.
 */
#include "platform/links.h"

#include <gio/gio.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>

#include "platform/autostart.h"
#include "platform/icon.h"
#include "vl/settings.h"

namespace vl::platform {
namespace {

constexpr const char* kSchemeType = "x-scheme-handler/vellomar";
// Must agree with the 128x128 icon folder used below.
constexpr int kIconSize = 128;

// The desktop entry that handles the scheme.
std::string scheme_entry() { return settings::app_id() + "-url.desktop"; }

// Takes over the error and frees it, so the message is copied first.
Result<void> from_error(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return fail(text);
}

}  // namespace

Result<void> open_in_browser(const std::string& url) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return from_error(error);
  return {};
}

Result<void> register_url_scheme(const std::string& program) {
  std::string apps = std::string(g_get_user_data_dir()) + "/applications";
  if (g_mkdir_with_parents(apps.c_str(), 0700) != 0) return fail(std::strerror(errno));
  // The path is quoted for the command line first and the result then passed through
  // desktop_entry_value; %u stays outside both, so that the launcher replaces it with the link.
  std::string entry =
      "[Desktop Entry]\nType=Application\nName=Vellomar\nExec=" + desktop_entry_value(desktop_exec_quote(program)) +
      " %u\nIcon=" + settings::app_id() + "\nMimeType=" + kSchemeType + ";\nNoDisplay=true\nTerminal=false\n";
  GError* error = nullptr;
  if (!g_file_set_contents((apps + "/" + scheme_entry()).c_str(), entry.c_str(), -1, &error)) return from_error(error);
  // The entry's icon; a missing icon only costs the picture, so it is not an error.
  std::string icons = std::string(g_get_user_data_dir()) + "/icons/hicolor/128x128/apps";
  if (g_mkdir_with_parents(icons.c_str(), 0700) == 0)
    write_icon_png(draw_app_icon(kIconSize), icons + "/" + settings::app_id() + ".png");

  // The default handler, keeping everything else the list holds.
  std::string config = g_get_user_config_dir();
  if (g_mkdir_with_parents(config.c_str(), 0700) != 0) return fail(std::strerror(errno));
  std::string list = config + "/mimeapps.list";
  GKeyFile* keys = g_key_file_new();
  // The result is ignored: with no list yet, the key file stays empty and the save creates it. The
  // flags matter because the whole file is written anew, comments and translations included.
  g_key_file_load_from_file(keys, list.c_str(), GKeyFileFlags(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS),
                            nullptr);
  g_key_file_set_string(keys, "Default Applications", kSchemeType, scheme_entry().c_str());
  bool saved = g_key_file_save_to_file(keys, list.c_str(), &error);  // written aside, then renamed
  g_key_file_free(keys);
  if (!saved) return from_error(error);
  return {};
}

}  // namespace vl::platform
