/*
 * Answers a request with a regular file by filling the response with headers and a File object
 * that holds the descriptor, an offset and a length. A path is opened first and then takes the
 * same route as a descriptor handed in by the caller. From there the order counts: preconditions
 * are settled before the content type and the range, so a 412 or 304 reads nothing from the file.
 * The type comes from the extension table, and the leading bytes are sniffed when the table has no
 * entry.
 */
#include "http/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "http/range.h"
#include "vl/ascii.h"

namespace vs {

namespace {

constexpr std::size_t kSniffBytes = 512;
constexpr std::string_view kNotFound = "404 page not found";

// Vertical tab (0x0B) is left out, so it ends the leading white space and then counts as binary in
// the last scan of detect_content_type.
bool is_ws(unsigned char b) { return b == '\t' || b == '\n' || b == '\x0c' || b == '\r' || b == ' '; }

// substr clamps to the data, so input shorter than the pattern compares unequal and nothing is
// read past its end.
bool starts(std::string_view d, std::string_view pat) { return d.substr(0, pat.size()) == pat; }

// The mask is applied to the data alone: where a mask byte is zero the pattern byte must be zero
// too, or nothing can match. Pattern and mask must have the same length.
bool masked(std::string_view d, std::string_view pat, std::string_view mask) {
  if (d.size() < pat.size()) return false;
  for (std::size_t i = 0; i < pat.size(); ++i)
    if ((static_cast<unsigned char>(d[i]) & static_cast<unsigned char>(mask[i])) != static_cast<unsigned char>(pat[i]))
      return false;
  return true;
}

// Expects the tag in upper case and needs one more byte after it, a space or ">". So "<HTML>"
// matches, while "<htmlx" and a bare "<HTML" at the end of the data do not.
bool html_tag(std::string_view d, std::string_view tag) {
  if (d.size() < tag.size() + 1) return false;
  for (std::size_t i = 0; i < tag.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(tag[i]);
    unsigned char db = static_cast<unsigned char>(d[i]);
    // Clearing bit 0x20 folds a lower-case letter to upper case, as 'h' 0x68 to 'H' 0x48. It is
    // done just where the tag has a letter, so "<" and "!" must match exactly.
    if (b >= 'A' && b <= 'Z') db &= 0xDF;
    if (b != db) return false;
  }
  char t = d[tag.size()];
  return t == ' ' || t == '>';
}

// Reads the big-endian size of the first box and walks its four-byte brands. With a size of 0x1C
// (28) it looks at offsets 8, 16, 20 and 24, and "mp41" at 24 is a match.
bool mp4(std::string_view d) {
  if (d.size() < 12) return false;
  auto u = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(d[i])); };
  std::uint32_t box = u(0) << 24 | u(1) << 16 | u(2) << 8 | u(3);
  // The box must lie wholly within the sniffed bytes and be a multiple of four, which keeps each
  // brand read below inside the data.
  if (d.size() < box || box % 4 != 0) return false;
  if (d.substr(4, 4) != "ftyp") return false;
  for (std::size_t st = 8; st < box; st += 4) {
    if (st == 12) continue;  // the major brand's version
    if (d.substr(st, 3) == "mp4") return true;
  }
  return false;
}

}  // namespace

// The directory part is cut off before the dot is sought, so "dir.mp3/file" has no extension. The
// view returned points at a string literal and stays valid after the call.
std::string_view type_by_extension(std::string_view name) {
  auto slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext = vl::ascii_lower(name.substr(dot + 1));
  static const struct {
    std::string_view ext, type;
  } table[] = {
      {"mp3", "audio/mpeg"},
      {"flac", "audio/flac"},
      {"m4a", "audio/mp4"},
      {"aac", "audio/aac"},
      {"ogg", "audio/ogg"},
      {"opus", "audio/ogg"},
      {"wav", "audio/wav"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"png", "image/png"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},
      {"bmp", "image/bmp"},
      {"mp4", "video/mp4"},
      {"webm", "video/webm"},
      {"txt", "text/plain; charset=utf-8"},
  };
  for (const auto& e : table)
    if (e.ext == ext) return e.type;
  return {};
}

std::string detect_content_type(std::string_view data) {
  if (data.size() > kSniffBytes) data = data.substr(0, kSniffBytes);
  std::size_t ws = 0;
  while (ws < data.size() && is_ws(static_cast<unsigned char>(data[ws]))) ++ws;
  // Leading white space is skipped for the markup tests and the final scan; the binary signatures
  // are compared from the very first byte.
  std::string_view text = data.substr(ws);

  static const std::string_view html[] = {
      "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
      "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--"};
  for (auto tag : html)
    if (html_tag(text, tag)) return "text/html; charset=utf-8";
  if (starts(text, "<?xml")) return "text/xml; charset=utf-8";
  if (starts(data, "%PDF-")) return "application/pdf";
  if (starts(data, "%!PS-Adobe-")) return "application/postscript";
  using namespace std::string_view_literals;
  // The two zero mask bytes accept any value but must be present, so the mark is recognised from
  // four bytes of data on.
  if (masked(data, "\xFE\xFF\x00\x00"sv, "\xFF\xFF\x00\x00"sv)) return "text/plain; charset=utf-16be";
  if (masked(data, "\xFF\xFE\x00\x00"sv, "\xFF\xFF\x00\x00"sv)) return "text/plain; charset=utf-16le";
  if (masked(data, "\xEF\xBB\xBF\x00"sv, "\xFF\xFF\xFF\x00"sv)) return "text/plain; charset=utf-8";
  // The sv suffix keeps the zero bytes. Without it the pattern would end at its first zero, become
  // empty and match all input.
  if (starts(data, "\x00\x00\x01\x00"sv) || starts(data, "\x00\x00\x02\x00"sv)) return "image/x-icon";
  if (starts(data, "BM")) return "image/bmp";
  if (starts(data, "GIF87a") || starts(data, "GIF89a")) return "image/gif";
  // Bytes 4 to 7 hold the chunk size, which differs from file to file, so the mask blanks them
  // out.
  if (masked(data, "RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv))
    return "image/webp";
  if (starts(data, "\x89PNG\x0D\x0A\x1A\x0A")) return "image/png";
  if (starts(data, "\xFF\xD8\xFF")) return "image/jpeg";
  // The literal is split because a hex escape takes in every hex digit after it: "\x00AIFF" in one
  // piece would swallow the "A".
  if (masked(data,
             "FORM\x00\x00\x00\x00"
             "AIFF"sv,
             "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv))
    return "audio/aiff";
  if (starts(data, "ID3")) return "audio/mpeg";
  if (starts(data, "OggS\x00"sv)) return "application/ogg";
  if (starts(data, "MThd\x00\x00\x00\x06"sv)) return "audio/midi";
  if (masked(data,
             "RIFF\x00\x00\x00\x00"
             "AVI "sv,
             "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv))
    return "video/avi";
  if (masked(data, "RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv))
    return "audio/wave";
  if (mp4(data)) return "video/mp4";
  if (starts(data, "\x1A\x45\xDF\xA3")) return "video/webm";
  if (data.size() >= 36 && data.substr(34, 2) == "LP" &&
      data.substr(0, 34).find_first_not_of('\0') == std::string_view::npos)
    return "application/vnd.ms-fontobject";
  if (starts(data, "\x00\x01\x00\x00"sv)) return "font/ttf";
  if (starts(data, "OTTO")) return "font/otf";
  if (starts(data, "ttcf")) return "font/collection";
  if (starts(data, "wOFF")) return "font/woff";
  if (starts(data, "wOF2")) return "font/woff2";
  if (starts(data, "\x1F\x8B\x08")) return "application/x-gzip";
  if (starts(data, "PK\x03\x04")) return "application/zip";
  if (starts(data, "Rar!\x1A\x07\x00"sv) || starts(data, "Rar!\x1A\x07\x01\x00"sv))
    return "application/x-rar-compressed";
  if (starts(data,
             "\x00"
             "asm"sv))
    return "application/wasm";
  // Control bytes mean binary, except tab, line feed, form feed, carriage return and escape
  // (0x1B). Empty input has none and ends up as plain text.
  for (unsigned char b : text)
    if (b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F))
      return "application/octet-stream";
  return "text/plain; charset=utf-8";
}

void deliver_file(const Request& req, Response& res, const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Whatever the reason open failed, the answer is 404.
  if (fd < 0) return refuse(res, 404, kNotFound);
  deliver_fd(req, res, fd, path);
}

void deliver_fd(const Request& req, Response& res, int fd, std::string_view name) {
  // The File takes the descriptor before the first check, so the early returns below need no close
  // of their own.
  auto file = std::make_shared<vl::http::File>();
  file->fd = fd;
  struct stat st {};
  // A directory can be opened read-only, so the file type has to be checked here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return refuse(res, 404, kNotFound);
  std::int64_t size = st.st_size;
  std::int64_t modified = st.st_mtime;

  // Preconditions (no entity tags are made, so If-Match only passes with "*").
  auto if_match = req.header("If-Match");
  std::int64_t when = 0;
  // If-Match, when present, switches If-Unmodified-Since off. A date that does not parse is
  // ignored.
  if (!if_match.empty()) {
    if (vl::trim_ows(if_match) != "*") return refuse(res, 412, "Precondition Failed");
  } else if (auto ius = req.header("If-Unmodified-Since");
             !ius.empty() && vl::http::parse_http_date(ius, when) && modified > when) {
    return refuse(res, 412, "Precondition Failed");
  }
  bool get_or_head = req.method == "GET" || req.method == "HEAD";
  auto if_none = req.header("If-None-Match");
  bool not_modified = false;
  // If-None-Match likewise overrides If-Modified-Since, even when it does not match. An equal date
  // counts as not modified: for a file time of 1700000000 that same second gives 304, ten seconds
  // earlier gives the file.
  if (!if_none.empty()) {
    not_modified = get_or_head && vl::trim_ows(if_none) == "*";
  } else if (auto ims = req.header("If-Modified-Since");
             get_or_head && !ims.empty() && vl::http::parse_http_date(ims, when) && modified <= when) {
    not_modified = true;
  }
  // Set ahead of the branch so that a 304 carries it too.
  res.set("Last-Modified", vl::http::http_date(modified));
  if (not_modified) {
    res.erase("Content-Type");
    res.erase("Content-Length");
    res.status = 304;
    res.body.clear();
    res.file.reset();
    return;
  }

  if (res.get("Content-Type").empty()) {
    std::string_view type = type_by_extension(name);
    if (!type.empty()) {
      res.set("Content-Type", std::string(type));
    } else {
      // pread leaves the file position alone. The buffer is cut to what was read, since leftover
      // zero bytes would make a short text file look binary.
      std::string head(kSniffBytes, '\0');
      ssize_t n = ::pread(fd, head.data(), head.size(), 0);
      if (n < 0) return refuse(res, 500, "500 Internal Server Error");
      head.resize(std::size_t(n));
      res.set("Content-Type", detect_content_type(head));
    }
  }

  std::string_view range = req.header("Range");
  if (!range.empty()) {
    // If-Range: only a date can match, since no entity tags are made.
    auto if_range = req.header("If-Range");
    // The date must equal the file time exactly; otherwise the range is dropped and the whole file
    // is sent with 200.
    if (!if_range.empty()) {
      bool tag = if_range.front() == '"' || starts(if_range, "W/");
      if (tag || !vl::http::parse_http_date(if_range, when) || when != modified) range = {};
    }
  }
  std::int64_t offset = 0, length = size;
  res.status = 200;
  if (!range.empty() && req.method != "PUT") {
    // The list may also stay empty, as for "bytes=", and then the whole file is served.
    std::vector<ByteRange> ranges;
    switch (parse_ranges(range, size, ranges)) {
      case RangeResult::invalid:
        return refuse(res, 416, "invalid range");
      case RangeResult::no_overlap:
        res.set("Content-Range", "bytes */" + std::to_string(size));
        return refuse(res, 416, "invalid range: failed to overlap");
      case RangeResult::ok:
        break;
    }
    // One range is served as asked; several are answered with the whole file.
    if (ranges.size() == 1) {
      offset = ranges[0].start;
      length = ranges[0].length;
      res.status = 206;
      // The last position is inclusive: offset 5 and length 15 of 20 bytes give "bytes 5-19/20".
      res.set("Content-Range", "bytes " + std::to_string(offset) + "-" + std::to_string(offset + length - 1) + "/" +
                                   std::to_string(size));
    }
  }
  res.set("Accept-Ranges", "bytes");
  res.body.clear();
  file->offset = std::uint64_t(offset);
  file->length = std::uint64_t(length);
  res.file = std::move(file);
}

}  // namespace vs
