/*
 * Checks how the plugin's environment values are composed, how its file gets into the folder, and
 * that GStreamer then loads it and acts on a queue2. The first test passes the current values in
 * as arguments, row by row. The other two work on real files below a TempFolder, which is removed
 * when the test ends. The last one sets variables of the test process itself before it initialises
 * GStreamer, and they stay set afterwards.
 */
#include "platform/web_media.h"

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "vl/settings.h"

namespace {

namespace fs = std::filesystem;
using vl::platform::web_media_environment;

// The process id in the name keeps test programs running side by side apart. Two of these alive in
// one process would share a path, and the first to end would delete the other's files. The
// destructor also runs when an ASSERT leaves the test early.
struct TempFolder {
  fs::path path = fs::temp_directory_path() / ("vl-media-" + std::to_string(getpid()));
  TempFolder() { fs::create_directories(path); }
  ~TempFolder() { fs::remove_all(path); }
};

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The size is passed along, so zero bytes inside the plugin do not cut the text short and it
// compares in full with what read returns.
std::string as_text(std::span<const unsigned char> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST(WebMediaEnvironment, PutsThePluginFolderFirstAndAddsTheTracerOnce) {
  struct Case {
    const char* plugin_path_1_0;
    const char* plugin_path;
    const char* tracers;
    const char* name;
    const char* path;
    const char* tracers_after;
  };
  // Null and "" must give the same values, with no stray separator: an empty entry would leave a
  // loose ":" or ";". Folders join with ":", tracers with ";". The last two rows check that the
  // tracer is recognised as a whole entry: it is not added again behind "leaks(...)", while the
  // longer "vellomarqueuesx" does not count as it.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, "GST_PLUGIN_PATH", "/c/vl/gstreamer-1.0", "vellomarqueues"},
      {"", "", "", "GST_PLUGIN_PATH", "/c/vl/gstreamer-1.0", "vellomarqueues"},
      {nullptr, "/a:/b", "latency", "GST_PLUGIN_PATH", "/c/vl/gstreamer-1.0:/a:/b", "latency;vellomarqueues"},
      // GStreamer reads GST_PLUGIN_PATH only without GST_PLUGIN_PATH_1_0.
      {"/c", "/a", nullptr, "GST_PLUGIN_PATH_1_0", "/c/vl/gstreamer-1.0:/c", "vellomarqueues"},
      {nullptr, nullptr, "leaks(filters=GstBuffer);vellomarqueues", "GST_PLUGIN_PATH", "/c/vl/gstreamer-1.0",
       "leaks(filters=GstBuffer);vellomarqueues"},
      {nullptr, nullptr, "vellomarqueuesx;latency(flags=element)", "GST_PLUGIN_PATH", "/c/vl/gstreamer-1.0",
       "vellomarqueuesx;latency(flags=element);vellomarqueues"},
  };
  for (const auto& c : cases) {
    auto env = web_media_environment("/c/vl/gstreamer-1.0", c.plugin_path_1_0, c.plugin_path, c.tracers);
    EXPECT_EQ(env.plugin_path_name, c.name);
    EXPECT_EQ(env.plugin_path, c.path);
    EXPECT_EQ(env.tracers, c.tracers_after);
  }
}

// Whatever lies at the plugin's name, a regular file with the plugin's bytes
// ends there; one that already holds them is left as it is.
TEST(InstallMediaPlugin, LeavesTheSamePluginAndReplacesAnythingElse) {
  TempFolder temp;
  // The octal escape ends after three digits. A hexadecimal one would take the "E" of "ELF" as a
  // further digit.
  const std::string plugin = "\177ELF the plugin";
  std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(plugin.data()), plugin.size());
  auto folder = (temp.path / "cache" / "vellomar" / "gstreamer-1.0").string();
  auto file = fs::path(folder) / "libgstvellomar.so";

  ASSERT_TRUE(vl::platform::install_media_plugin(folder, bytes));  // missing folders are made
  EXPECT_EQ(read(file), plugin);
  // The whole mode is compared, so a single bit for group or others fails the test.
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  struct stat first {};
  ASSERT_EQ(stat(file.c_str(), &first), 0);
  ASSERT_TRUE(vl::platform::install_media_plugin(folder, bytes));
  struct stat again {};
  ASSERT_EQ(stat(file.c_str(), &again), 0);
  // The same inode number shows that the second call did not put a new file in place, which equal
  // contents alone could not tell.
  EXPECT_EQ(again.st_ino, first.st_ino);

  auto elsewhere = temp.path / "elsewhere";
  std::ofstream(elsewhere) << "kept";
  // Removes what is there, a link itself and not its target, then plants one obstacle: 0 is a file
  // with other bytes, 1 a file that is a true prefix of the plugin, 2 a link to an existing file,
  // 3 a link to nothing. The prefix catches a comparison that stops at the end of the shorter
  // file.
  const auto plant = [&](int how) {
    fs::remove(file);
    if (how == 0) std::ofstream(file) << "\177ELF an older plugin";
    if (how == 1) std::ofstream(file) << "\177ELF the plug";
    if (how == 2) fs::create_symlink(elsewhere, file);
    if (how == 3) fs::create_symlink(temp.path / "nowhere", file);
  };
  for (int how = 0; how < 4; ++how) {
    plant(how);
    ASSERT_TRUE(vl::platform::install_media_plugin(folder, bytes)) << how;
    // read follows links, so the right bytes could also come from a link's target; this check
    // rules that out.
    EXPECT_FALSE(fs::is_symlink(file)) << how;
    EXPECT_EQ(read(file), plugin) << how;
  }
  // Case 2 pointed at this file, so its old text shows that the install did not write through the
  // link.
  EXPECT_EQ(read(elsewhere), "kept");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1);  // no temporary left

  // A regular file stands where a parent folder is needed, so the folder cannot be made and the
  // install has to report failure.
  std::ofstream(temp.path / "file") << "";
  EXPECT_FALSE(vl::platform::install_media_plugin((temp.path / "file" / "gstreamer-1.0").string(), bytes));
}

// The client's start installs the plugin built into it and makes GStreamer
// load it: a queue2 that joins a bin loses its ring buffer, as the one
// WebKitGTK puts before a blob's parser.
TEST(MediaPlugin, TakesTheRingBufferOffAQueue2ThatJoinsABin) {
  TempFolder temp;
  // The cache folder and GStreamer's plugin registry both move into the temporary folder, so the
  // run neither uses nor changes the user's own. All of this has to come before gst_init_check,
  // which reads the variables.
  setenv("XDG_CACHE_HOME", temp.path.c_str(), 1);
  setenv("GST_REGISTRY_1_0", (temp.path / "registry.bin").c_str(), 1);
  unsetenv("GST_PLUGIN_PATH_1_0");
  unsetenv("GST_TRACERS");
  ASSERT_TRUE(vl::platform::prepare_web_media());
  auto installed = read(temp.path / vl::settings::app_id() / "gstreamer-1.0" / "libgstvellomar.so");
  EXPECT_EQ(installed, as_text(vl::platform::embedded_media_plugin()));
  ASSERT_TRUE(gst_init_check(nullptr, nullptr, nullptr));

  GstElement* bin = gst_bin_new(nullptr);
  GstElement* kept = gst_element_factory_make("queue2", nullptr);
  GstElement* added = gst_element_factory_make("queue2", nullptr);
  ASSERT_NE(added, nullptr);
  // g_object_set takes variable arguments and reads 64 bits for this property, so the value needs
  // the explicit type. 2 << 20 is 2097152 bytes.
  for (GstElement* queue : {kept, added}) g_object_set(queue, "ring-buffer-max-size", guint64{2 << 20}, nullptr);
  // Only this queue joins the bin. The other stays outside as the control: its unchanged size
  // shows that joining, not creation, clears the ring buffer.
  ASSERT_TRUE(gst_bin_add(GST_BIN(bin), added));

  guint64 ring = 0;
  g_object_get(added, "ring-buffer-max-size", &ring, nullptr);
  EXPECT_EQ(ring, 0u);
  g_object_get(kept, "ring-buffer-max-size", &ring, nullptr);
  EXPECT_EQ(ring, guint64{2 << 20});

  // This queue never got a parent, so its reference is still floating; it is sunk first and then
  // released. The added queue belongs to the bin and goes with it.
  gst_object_unref(gst_object_ref_sink(kept));
  gst_object_unref(bin);
}

}  // namespace
