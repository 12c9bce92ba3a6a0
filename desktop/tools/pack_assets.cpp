// Packs a built web interface into the client: every file brotli-compressed
// into one blob (linked in with .incbin) plus an index. Outputs are rewritten
// only when they change, so an unchanged interface costs no relink.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "main/content_type.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_if_changed(const fs::path& p, const std::string& data) {
  // The existence test matters for empty data: a missing file also reads as empty and would
  // otherwise count as unchanged.
  if (fs::exists(p) && read_file(p) == data) return;
  fs::path tmp = p;
  tmp += ".tmp";
  {
    // The inner block closes the stream, and so flushes it, before the rename puts the finished
    // file in place.
    std::ofstream out(tmp, std::ios::binary);
    out << data;
  }
  fs::rename(tmp, p);
}

std::string c_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      // Always three octal digits, the most a C escape takes, so a digit that follows is not drawn
      // into it: a newline and then 7 becomes \0127, read as \012 and 7.
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

}  // namespace

// pack_assets OUT_DIR CANDIDATE_DIR...: packs the first candidate that holds index.html.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: pack_assets OUT_DIR DIR...\n";
    return 2;
  }
  fs::path out_dir = argv[1];
  fs::path source;
  for (int i = 2; i < argc; ++i) {
    // Candidates are tried in argument order, so the preferred folder goes first.
    if (fs::exists(fs::path(argv[i]) / "index.html")) {
      source = argv[i];
      break;
    }
  }
  if (source.empty()) {
    std::cerr << "pack_assets: no folder with index.html\n";
    return 1;
  }
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(source))
    if (e.is_regular_file()) files.push_back(e.path());
  // Directory iteration has no fixed order. Sorting keeps blob and index identical between runs,
  // which write_if_changed() relies on.
  std::sort(files.begin(), files.end());

  std::string blob;
  std::string index;
  for (const auto& f : files) {
    std::string data = read_file(f);
    std::size_t max = BrotliEncoderMaxCompressedSize(data.size());
    std::string packed(max ? max : 16, '\0');
    // Goes in as the room available and comes back as the bytes written, to which packed is then
    // cut.
    std::size_t packed_size = packed.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                               reinterpret_cast<const uint8_t*>(data.data()), &packed_size,
                               reinterpret_cast<uint8_t*>(packed.data()))) {
      std::cerr << "pack_assets: cannot compress " << f << "\n";
      return 1;
    }
    packed.resize(packed_size);
    std::string path = "/" + fs::relative(f, source).generic_string();
    // The row is path, offset, packed size, original size and content type. It must be built
    // before the blob grows, as blob.size() is this file's offset: files packed to 100 and 40
    // bytes start at 0 and 100.
    index += "{" + c_string(path) + ", " + std::to_string(blob.size()) + ", " + std::to_string(packed.size()) + ", " +
             std::to_string(data.size()) + ", " + c_string(vl::shell::content_type(f.string())) + "},\n";
    blob += packed;
  }
  fs::create_directories(out_dir);
  write_if_changed(out_dir / "assets.bin", blob);
  write_if_changed(out_dir / "assets_index.inc", index);
  write_if_changed(out_dir / "assets_source.txt", fs::absolute(source).string() + "\n");
  return 0;
}
