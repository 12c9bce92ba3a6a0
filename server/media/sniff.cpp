/*
 * Works out a media type from the first bytes of the data or, separately, from a file name's
 * extension. sniff tries its signatures in a fixed order, the first match wins, and data without
 * one is called binary or plain text, so it always names a type. type_by_extension never looks at
 * data and gives an empty string for an extension it does not know. The helpers keep no state.
 */
#include "media/sniff.h"

#include <array>
#include <cstdint>

namespace vs::media {
namespace {

bool ws(unsigned char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

unsigned char upper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

bool starts(std::string_view d, std::string_view p) { return d.substr(0, p.size()) == p; }

// Pattern with a mask: 0xFF compares the byte, 0x00 ignores it.
bool masked(std::string_view d, std::string_view pat, std::string_view mask) {
  if (d.size() < pat.size()) return false;
  // The mask is applied to the data alone, so the pattern must hold zero wherever the mask does,
  // and the mask must be at least as long as the pattern.
  for (std::size_t i = 0; i < pat.size(); ++i)
    if ((static_cast<unsigned char>(d[i]) & static_cast<unsigned char>(mask[i])) != static_cast<unsigned char>(pat[i]))
      return false;
  return true;
}

std::string_view skip_ws(std::string_view d) {
  std::size_t i = 0;
  while (i < d.size() && ws(static_cast<unsigned char>(d[i]))) ++i;
  return d.substr(i);
}

// An HTML tag start in any letter case, followed by a blank or ">".
bool html_tag(std::string_view d, std::string_view tag) {
  d = skip_ws(d);
  // One byte beyond the tag is needed for the check of what follows it.
  if (d.size() < tag.size() + 1) return false;
  // Only the data is raised to upper case, so the tags in the table must be written in capitals.
  for (std::size_t i = 0; i < tag.size(); ++i)
    if (upper(static_cast<unsigned char>(d[i])) != static_cast<unsigned char>(tag[i])) return false;
  // This byte keeps short tags from matching longer ones: "<b>" matches "<B" but "<body>" does
  // not, which is why "<BODY" has its own entry.
  unsigned char end = static_cast<unsigned char>(d[tag.size()]);
  return end == ' ' || end == '>';
}

constexpr std::array<std::string_view, 17> kHtmlTags = {
    "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
    "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--"};

std::uint32_t be32(std::string_view d) {
  return (std::uint32_t(static_cast<unsigned char>(d[0])) << 24) |
         (std::uint32_t(static_cast<unsigned char>(d[1])) << 16) |
         (std::uint32_t(static_cast<unsigned char>(d[2])) << 8) | std::uint32_t(static_cast<unsigned char>(d[3]));
}

// An ISO media file whose first box is "ftyp" and names an "mp4" brand
// (the minor version at offset 12 is not a brand).
bool mp4(std::string_view d) {
  if (d.size() < 12) return false;
  std::uint32_t size = be32(d);
  // A box that reaches past the sniffed bytes is refused. Together with the multiple of 4, this
  // keeps each brand read below inside the data.
  if (size > d.size() || size % 4 != 0) return false;
  if (d.substr(4, 4) != "ftyp") return false;
  // For a box of 24 bytes, the brands at 8, 16 and 20 are compared.
  for (std::size_t at = 8; at < size; at += 4) {
    if (at == 12) continue;
    if (d.substr(at, 3) == "mp4") return true;
  }
  return false;
}

// Embedded OpenType: the magic "LP" sits at offset 34.
bool eot(std::string_view d) { return d.size() >= 36 && d[34] == 'L' && d[35] == 'P'; }

bool binary_byte(unsigned char c) {
  // Tab, line feed, form feed, carriage return and escape are left out because text may hold them.
  // Bytes from 0x80 up are not binary either, so UTF-8 text stays text.
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

}  // namespace

std::string sniff(std::string_view data) {
  std::string_view d = data.substr(0, kSniffBytes);
  using namespace std::string_view_literals;

  for (std::string_view tag : kHtmlTags)
    if (html_tag(d, tag)) return "text/html; charset=utf-8";
  if (starts(skip_ws(d), "<?xml")) return "text/xml; charset=utf-8";
  if (starts(d, "%PDF-")) return "application/pdf";
  if (starts(d, "%!PS-Adobe-")) return "application/postscript";

  if (starts(d, "\xFE\xFF")) return "text/plain; charset=utf-16be";
  if (starts(d, "\xFF\xFE")) return "text/plain; charset=utf-16le";
  if (starts(d, "\xEF\xBB\xBF")) return "text/plain; charset=utf-8";

  // The sv suffix keeps the zero bytes. A plain literal would end at its first zero, leaving an
  // empty pattern that matches everything.
  if (starts(d, "\x00\x00\x01\x00"sv) || starts(d, "\x00\x00\x02\x00"sv)) return "image/x-icon";
  if (starts(d, "BM")) return "image/bmp";
  if (starts(d, "GIF87a") || starts(d, "GIF89a")) return "image/gif";
  // RIFF is a shared container: bytes 4 to 7 hold a length and are ignored, and the word after
  // them tells WebP from the AVI and WAVE checks below.
  if (masked(d, "RIFF\0\0\0\0WEBPVP"sv, "\xFF\xFF\xFF\xFF\0\0\0\0\xFF\xFF\xFF\xFF\xFF\xFF"sv)) return "image/webp";
  if (starts(d, "\x89PNG\r\n\x1A\n")) return "image/png";
  if (starts(d, "\xFF\xD8\xFF")) return "image/jpeg";

  if (starts(d, "\x1A\x45\xDF\xA3")) return "video/webm";
  if (starts(d, ".snd")) return "audio/basic";
  if (masked(d, "FORM\0\0\0\0AIFF"sv, "\xFF\xFF\xFF\xFF\0\0\0\0\xFF\xFF\xFF\xFF"sv)) return "audio/aiff";
  if (starts(d, "ID3")) return "audio/mpeg";
  if (starts(d, "OggS\x00"sv)) return "application/ogg";
  if (starts(d, "MThd\x00\x00\x00\x06"sv)) return "audio/midi";
  if (masked(d, "RIFF\0\0\0\0AVI "sv, "\xFF\xFF\xFF\xFF\0\0\0\0\xFF\xFF\xFF\xFF"sv)) return "video/avi";
  if (masked(d, "RIFF\0\0\0\0WAVE"sv, "\xFF\xFF\xFF\xFF\0\0\0\0\xFF\xFF\xFF\xFF"sv)) return "audio/wave";
  if (mp4(d)) return "video/mp4";

  if (starts(d, "wOFF")) return "font/woff";
  if (starts(d, "wOF2")) return "font/woff2";
  if (starts(d, "\x00\x01\x00\x00"sv)) return "font/ttf";
  if (starts(d, "OTTO")) return "font/otf";
  if (starts(d, "ttcf")) return "font/collection";
  if (eot(d)) return "application/vnd.ms-fontobject";

  if (starts(d, "\x1F\x8B\x08")) return "application/x-gzip";
  if (starts(d, "PK\x03\x04")) return "application/zip";
  if (starts(d, "Rar!\x1A\x07\x00"sv) || starts(d, "Rar!\x1A\x07\x01\x00"sv)) return "application/x-rar-compressed";
  // The literal is split because "a" is a hex digit and would otherwise be read as part of the
  // \x00 escape.
  if (starts(d, "\x00" "asm"sv)) return "application/wasm";

  // A single control byte anywhere in the sniffed part makes the data binary. Empty data has none
  // and ends as plain text.
  for (char c : d)
    if (binary_byte(static_cast<unsigned char>(c))) return "application/octet-stream";
  return "text/plain; charset=utf-8";
}

std::string type_by_extension(std::string_view name) {
  auto slash = name.rfind('/');
  // The folders are cut off first, so a dot in "a.b/song" is not taken for an extension.
  if (slash != std::string_view::npos) name = name.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext;
  // "Cover.JPG" is looked up as ".jpg", since the table is in lower case. Only the last dot
  // counts, so "a.tar.gz" becomes ".gz", which is not listed.
  for (char c : name.substr(dot)) ext.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
  struct Entry {
    std::string_view ext, type;
  };
  static constexpr std::array<Entry, 15> kTable = {{
      {".mp3", "audio/mpeg"},      {".flac", "audio/flac"},      {".m4a", "audio/mp4"},
      {".aac", "audio/aac"},       {".ogg", "audio/ogg"},        {".opus", "audio/ogg"},
      {".wav", "audio/wav"},       {".webp", "image/webp"},      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},     {".png", "image/png"},        {".gif", "image/gif"},
      {".mp4", "video/mp4"},       {".webm", "video/webm"},      {".txt", "text/plain; charset=utf-8"},
  }};
  for (const Entry& e : kTable)
    if (e.ext == ext) return std::string(e.type);
  return {};
}

}  // namespace vs::media
