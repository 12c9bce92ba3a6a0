#pragma once
#include <span>
#include <string>
#include <string_view>

#include "vl/result.h"

namespace vl::platform {

// The client's GStreamer plugin (media_plugin.cpp) travels inside the program,
// which is a single file when released and updated. At start it is written
// into this folder of the application's cache folder, and the web views'
// media engine is pointed at it.
inline constexpr std::string_view kMediaPluginFolder = "gstreamer-1.0";
inline constexpr std::string_view kMediaPluginFile = "libgstvellomar.so";
// The name the plugin registers its tracer under.
inline constexpr std::string_view kMediaTracer = "vellomarqueues";

// The plugin's bytes as built into the program.
std::span<const unsigned char> embedded_media_plugin();

// What the web views' media engine is started with: `folder` first on
// GStreamer's plugin path (the variable GStreamer reads, whose earlier folders
// stay), and the tracer added to the tracers already asked for.
struct MediaEnvironment {
  std::string plugin_path_name;
  std::string plugin_path;
  std::string tracers;
};
// The current values are those of GST_PLUGIN_PATH_1_0, GST_PLUGIN_PATH and
// GST_TRACERS, null when unset.
MediaEnvironment web_media_environment(std::string_view folder, const char* plugin_path_1_0, const char* plugin_path,
                                       const char* tracers);

// Puts `plugin` into `folder` (made 0700 when missing) as kMediaPluginFile,
// unless the file there already holds exactly these bytes; the file is
// replaced whole, so a web process that has loaded the old one keeps it.
Result<void> install_media_plugin(const std::string& folder, std::span<const unsigned char> plugin);

// Installs the embedded plugin in the cache folder and sets the environment
// for the web processes WebKitGTK starts later. Called before any other
// thread runs. Without the plugin the media engine still plays, with the
// faults the plugin works around; the failure says why.
Result<void> prepare_web_media();

}  // namespace vl::platform
