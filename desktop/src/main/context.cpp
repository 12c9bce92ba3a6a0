/*
 * Builds the fixed description of the client and finds the files of its interface. A lookup goes
 * to a folder when the settings name one, otherwise through a table whose entries point into one
 * Brotli-compressed blob. Decompressed bodies stay in a process-wide map behind a mutex, so later
 * requests share the same bytes.
 */
#include "main/context.h"

#include <brotli/decode.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string_view>
#include <unordered_map>

#include "main/content_type.h"
#include "vl/settings.h"

extern "C" const unsigned char vl_assets_blob[];

namespace vl::shell {
namespace {

// The offset and size mark the compressed bytes inside the blob. The raw size must be the exact
// decompressed length, because find_asset gives nothing for an entry whose output differs.
struct AssetEntry {
  const char* path;
  std::size_t offset;
  std::size_t size;
  std::size_t raw_size;
  const char* type;
};

const AssetEntry kAssets[] = {
#include "assets_index.inc"
};

// Frames may show only the embed players of the services, on the hosts the
// interface builds their frames from.
std::string frame_sources() {
  std::string out;
  for (const std::string& host :
       {settings::soundcloud_widget_host(), settings::spotify_host(), settings::yandex_music_host(),
        settings::youtube_embed_host(), "embed." + settings::apple_music_host()}) {
    if (!out.empty()) out += ' ';
    out += "https://" + host;
  }
  return out;
}

std::optional<platform::Asset> from_folder(const std::string& root, const std::string& path) {
  if (path.find("/..") != std::string::npos || path.find('\0') != std::string::npos) return std::nullopt;
  std::filesystem::path file = std::filesystem::path(root) / path.substr(1);
  // With an error code, a file that is missing or cannot be examined gives false instead of
  // throwing.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return platform::Asset{std::make_shared<const std::string>(ss.str()), content_type(path)};
}

}  // namespace

AppContext build_context() {
  AppContext c;
  c.identifier = settings::app_id();
  c.product = "Vellomar";
  c.version = settings::app_version();
  c.main_window.label = "main";
  c.main_window.title = "Vellomar";
  c.main_window.page = "/index.html";
  c.main_window.width = 1440;
  c.main_window.height = 890;
  c.main_window.min_width = 800;
  c.main_window.min_height = 570;
  c.main_window.decorated = false;
  c.main_window.centered = true;
  c.main_window.background = 0x060606;
  // Kinds of content without a directive here fall back to default-src, so scripts come only from
  // the page's own origin and inline ones are refused, while inline styles pass.
  c.content_security_policy = std::string("default-src 'self'; ") + "connect-src 'self' http://127.0.0.1:* https:; " +
                              "font-src 'self' data:; " + "img-src 'self' http://127.0.0.1:* blob: data: https:; " +
                              "media-src 'self' http://127.0.0.1:* blob: https:; " +
                              "style-src 'self' 'unsafe-inline'; " + "worker-src 'self' blob:; " + "frame-src " +
                              frame_sources() + "; " + "object-src 'none'; " + "base-uri 'none'";
  return c;
}

std::optional<platform::Asset> find_asset(const std::string& path) {
  // Test builds may serve a probe page from a folder instead of the table.
  if (const auto& dir = settings::ui_assets_dir(); !dir.empty()) return from_folder(dir, path);
  // Each file is decompressed on its first request only; later ones share it.
  static std::mutex lock;
  // The keys view the table's path strings rather than the caller's, so they stay valid after the
  // request ends.
  static std::unordered_map<std::string_view, std::shared_ptr<const std::string>> ready;
  for (const auto& a : kAssets) {
    if (path != a.path) continue;
    // Held during decompression too, so two first requests for a file cannot both unpack it. A
    // failure leaves the map entry null, and the next request tries again.
    std::lock_guard hold(lock);
    auto& body = ready[a.path];
    if (!body) {
      auto raw = std::make_shared<std::string>(a.raw_size, '\0');
      // Goes in as the buffer's capacity and comes back as the number of bytes written.
      std::size_t out = raw->size();
      if (BrotliDecoderDecompress(a.size, vl_assets_blob + a.offset, &out, reinterpret_cast<uint8_t*>(raw->data())) !=
              BROTLI_DECODER_RESULT_SUCCESS ||
          out != a.raw_size)
        return std::nullopt;
      body = std::move(raw);
    }
    return platform::Asset{body, a.type};
  }
  return std::nullopt;
}

}  // namespace vl::shell
