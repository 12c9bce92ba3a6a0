#include "profile/card.h"

#include <cctype>
#include <cstring>
#include <system_error>

#include "social/text.h"
#include "vl/crypto.h"

namespace vs::profile {
namespace {

bool starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool is_colour(std::string_view s) {
  if (s.size() != 7 || s[0] != '#') return false;
  for (char c : s.substr(1))
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// ISO box "ftyp" naming an "mp4" brand anywhere but the minor-version slot.
bool is_mp4(std::string_view d) {
  if (d.size() < 12) return false;
  std::uint32_t box = (std::uint32_t(std::uint8_t(d[0])) << 24) | (std::uint32_t(std::uint8_t(d[1])) << 16) |
                      (std::uint32_t(std::uint8_t(d[2])) << 8) | std::uint32_t(std::uint8_t(d[3]));
  if (d.size() < box || box % 4 != 0) return false;
  if (d.substr(4, 4) != "ftyp") return false;
  for (std::size_t st = 8; st < box; st += 4) {
    if (st == 12) continue;
    if (d.substr(st, 3) == "mp4") return true;
  }
  return false;
}

}  // namespace

std::string media_prefix(const Account& a) {
  if (!a.MediaOwner.empty()) return a.MediaOwner;
  return vl::sha256_hex(a.Name).substr(0, 16);
}

bool is_media_name(std::string_view name) {
  auto dot = name.find('.');
  if (dot != 64) return false;
  for (char c : name.substr(0, 64))
    if (!is_lower_hex(c)) return false;
  auto ext = name.substr(65);
  return ext == "gif" || ext == "webp" || ext == "jpg" || ext == "png" || ext == "mp4" || ext == "webm";
}

std::optional<std::string_view> sniff_extension(std::string_view content) {
  auto d = content.substr(0, kSniffBytes);
  // Icon signatures come first in the sniffing order and shadow an MP4 whose
  // first box is 256 or 512 bytes long.
  if (starts(d, std::string_view("\x00\x00\x01\x00", 4)) || starts(d, std::string_view("\x00\x00\x02\x00", 4)))
    return std::nullopt;
  if (starts(d, "GIF87a") || starts(d, "GIF89a")) return "gif";
  if (d.size() >= 14 && starts(d, "RIFF") && d.substr(8, 6) == "WEBPVP") return "webp";
  if (starts(d, "\x89PNG\x0D\x0A\x1A\x0A")) return "png";
  if (starts(d, "\xFF\xD8\xFF")) return "jpg";
  if (is_mp4(d)) return "mp4";
  if (starts(d, "\x1A\x45\xDF\xA3")) return "webm";
  return std::nullopt;
}

std::string media_name(std::string_view prefix, std::string_view content, std::string_view ext) {
  std::string name(prefix);
  name += vl::sha256_hex(content).substr(0, 48);
  name += '.';
  name += ext;
  return name;
}

std::optional<Refusal> check_profile(const Profile& p, std::string_view prefix,
                                     const std::function<bool(const std::string&)>& exists) {
  auto in = [](std::int64_t v, std::int64_t lo, std::int64_t hi) { return v >= lo && v <= hi; };
  if (text::characters(p.Display) > kMaxDisplay || text::characters(p.Status) > kMaxStatus ||
      text::characters(p.Bio) > kMaxBio || !is_colour(p.Accent) || !is_colour(p.Background) ||
      !in(p.Align, 0, 2) || !in(p.Shape, 0, 2) || !in(p.Size, 80, 160) || !in(p.Shade, 0, 90) ||
      !in(p.Radius, 0, 40))
    return Refusal{400, "Проверьте параметры профиля"};
  for (const Frame* f : {&p.Avatar, &p.Header, &p.Artwork}) {
    if (f->ID.empty()) continue;
    auto within = [](double v, double lo, double hi) { return v >= lo && v <= hi; };
    if (!is_media_name(f->ID) || !starts(f->ID, prefix) || !within(f->X, 0, 100) ||
        !within(f->Y, 0, 100) || !within(f->Zoom, 1, 4))
      return Refusal{400, "Неверная область кадрирования"};
    if (!exists(f->ID)) return Refusal{404, "Файл не найден"};
  }
  return std::nullopt;
}

std::uint64_t usage(const std::filesystem::path& dir, std::string_view prefix) {
  std::uint64_t total = 0;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    auto name = it->path().filename().string();
    if (!starts(name, prefix)) continue;
    std::error_code size_ec;
    auto size = it->file_size(size_ec);
    if (!size_ec) total += size;
  }
  return total;
}

}  // namespace vs::profile
