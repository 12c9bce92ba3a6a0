/*
 * Installs the embedded GStreamer plugin in the user's cache and points GStreamer at it through
 * environment variables. prepare_web_media runs the steps: install_media_plugin writes the file
 * only when the one on disk differs, web_media_environment works out the new values without
 * touching the environment, and setenv then publishes them. GStreamer reads these variables while
 * it initialises, so this has to run earlier.
 */
#include "platform/web_media.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/folders.h"
#include "vl/file.h"
#include "vl/settings.h"

// The bytes of the built plugin (media_plugin.S).
extern "C" const unsigned char vl_media_plugin_begin[];
extern "C" const unsigned char vl_media_plugin_end[];

namespace vl::platform {
namespace {

bool is_set(const char* value) { return value != nullptr && *value != '\0'; }

// GST_TRACERS lists tracers separated by ";", each optionally followed by its
// parameters in parentheses.
bool lists_tracer(std::string_view tracers, std::string_view name) {
  while (!tracers.empty()) {
    auto end = tracers.find(';');
    // Without a further semicolon the entry is the rest of the text. In "leaks(a=1);stats" the
    // names compared are leaks and stats.
    auto entry = tracers.substr(0, end);
    if (entry.substr(0, entry.find('(')) == name) return true;
    if (end == std::string_view::npos) break;
    tracers.remove_prefix(end + 1);
  }
  return false;
}

// True when `path` is a regular file holding exactly `bytes`.
bool holds(const std::string& path, std::string_view bytes) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // Comparing type and size first spares reading a file that cannot match.
  bool same = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) == bytes.size();
  std::string read_back(same ? bytes.size() : 0, '\0');
  size_t at = 0;
  while (same && at < read_back.size()) {
    ssize_t n = read(fd, read_back.data() + at, read_back.size() - at);
    if (n < 0 && errno == EINTR) continue;
    // An end of file here means the file shrank after fstat, so it counts as different.
    if (n <= 0) {
      same = false;
    } else {
      at += static_cast<size_t>(n);
    }
  }
  close(fd);
  return same && read_back == bytes;
}

}  // namespace

std::span<const unsigned char> embedded_media_plugin() {
  // The two symbols bound the plugin inside the program, so their distance is its size and the
  // span stays valid for the whole run.
  return {vl_media_plugin_begin, static_cast<size_t>(vl_media_plugin_end - vl_media_plugin_begin)};
}

MediaEnvironment web_media_environment(std::string_view folder, const char* plugin_path_1_0, const char* plugin_path,
                                       const char* tracers) {
  MediaEnvironment env;
  // GStreamer reads GST_PLUGIN_PATH only when GST_PLUGIN_PATH_1_0 is unset.
  const char* current = is_set(plugin_path_1_0) ? plugin_path_1_0 : plugin_path;
  env.plugin_path_name = is_set(plugin_path_1_0) ? "GST_PLUGIN_PATH_1_0" : "GST_PLUGIN_PATH";
  env.plugin_path = std::string(folder);
  // What the user had set is kept behind the new folder: /a with /b set before gives /a:/b.
  if (is_set(current)) env.plugin_path += std::string(":") + current;

  if (!is_set(tracers))
    env.tracers = kMediaTracer;
  else if (lists_tracer(tracers, kMediaTracer))
    env.tracers = tracers;
  else
    env.tracers = std::string(tracers) + ";" + std::string(kMediaTracer);
  return env;
}

Result<void> install_media_plugin(const std::string& folder, std::span<const unsigned char> plugin) {
  std::string_view bytes(reinterpret_cast<const char*>(plugin.data()), plugin.size());
  std::string path = folder + "/" + std::string(kMediaPluginFile);
  if (holds(path, bytes)) return {};
  // Only the missing levels are made, private as the rest of the cache.
  for (size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
    // For /home/u/.cache the levels are /home, /home/u and then, once find meets no further slash,
    // the whole path.
    std::string level = folder.substr(0, at);
    if (mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return fail("make " + level + ": " + std::strerror(errno));
    if (at == std::string::npos) break;
  }
  // A name of this process's own, so that two starting clients never write
  // into one temporary file.
  std::string temporary = path + "." + std::to_string(getpid()) + ".tmp";
  // Clears what an earlier process with the same id may have left.
  unlink(temporary.c_str());
  // Written in full under the temporary name first, so that a failed write does not leave a
  // partial plugin at the final path.
  if (auto written = write_new_file(temporary, bytes, 0600, temporary); !written) return written;
  if (auto placed = place_file(temporary, path); !placed) {
    unlink(temporary.c_str());
    return placed;
  }
  return {};
}

Result<void> prepare_web_media() {
  std::string cache = xdg_dir("XDG_CACHE_HOME", ".cache");
  if (cache.empty() || cache[0] != '/') return fail("the cache folder cannot be found");
  std::string folder = cache + "/" + settings::app_id() + "/" + std::string(kMediaPluginFolder);
  if (auto installed = install_media_plugin(folder, embedded_media_plugin()); !installed) return installed;
  auto env = web_media_environment(folder, std::getenv("GST_PLUGIN_PATH_1_0"), std::getenv("GST_PLUGIN_PATH"),
                                   std::getenv("GST_TRACERS"));
  // Overwriting loses nothing, as the old values are already worked into the new ones.
  setenv(env.plugin_path_name.c_str(), env.plugin_path.c_str(), 1);
  setenv("GST_TRACERS", env.tracers.c_str(), 1);
  return {};
}

}  // namespace vl::platform
