/*
 * Holds the rules for profile cards and their media files: how a file is named, which types are
 * accepted, which card values may be stored and how much an account uses. The owner prefix ties
 * these together, since it begins each media name, proves ownership in check_profile() and selects
 * the files that usage() adds up.
 */
#include "profile/card.h"

#include <cstring>
#include <system_error>

#include "http/file.h"
#include "vl/crypto.h"
#include "vl/hex.h"
#include "vl/text.h"

namespace vs::profile {
namespace {

// substr() stops at the end of s, so a text shorter than the prefix simply compares unequal.
bool starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool is_colour(std::string_view s) {
  if (s.size() != 7 || s[0] != '#') return false;
  for (char c : s.substr(1))
    if (vl::hex_value(c) < 0) return false;
  return true;
}

}  // namespace

std::string media_prefix(const Account& a) {
  if (!a.MediaOwner.empty()) return a.MediaOwner;
  return vl::sha256_hex(a.Name).substr(0, 16);
}

bool is_media_name(std::string_view name) {
  // Requiring the first dot at index 64 also proves the name is long enough for both substr()
  // calls.
  if (name.find('.') != 64 || !vl::is_lower_hex(name.substr(0, 64), 64)) return false;
  auto ext = name.substr(65);
  return ext == "gif" || ext == "webp" || ext == "jpg" || ext == "png" || ext == "mp4" || ext == "webm";
}

std::optional<std::string_view> sniff_extension(std::string_view content) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {"image/gif", "gif"}, {"image/webp", "webp"}, {"image/jpeg", "jpg"},
      {"image/png", "png"}, {"video/mp4", "mp4"},   {"video/webm", "webm"},
  };
  std::string type = detect_content_type(content);
  // The match is on the whole type text, and the returned view points at a literal, so it outlives
  // the content.
  for (const auto& [mime, ext] : kTypes)
    if (type == mime) return ext;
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
  // Lengths are counted in characters, not bytes: 40 Cyrillic letters take 80 bytes and still fit.
  if (vl::text::characters(p.Display) > kMaxDisplay || vl::text::characters(p.Status) > kMaxStatus ||
      vl::text::characters(p.Bio) > kMaxBio || !is_colour(p.Accent) || !is_colour(p.Background) || !in(p.Align, 0, 2) ||
      !in(p.Shape, 0, 2) || !in(p.Size, 80, 160) || !in(p.Shade, 0, 90) || !in(p.Radius, 0, 40))
    return Refusal{400, "Проверьте параметры профиля"};
  for (const Frame* f : {&p.Avatar, &p.Header, &p.Artwork}) {
    // No picture is chosen, so the crop numbers do not matter.
    if (f->ID.empty()) continue;
    // NaN fails both comparisons and is therefore refused.
    auto within = [](double v, double lo, double hi) { return v >= lo && v <= hi; };
    if (!is_media_name(f->ID) || !starts(f->ID, prefix) || !within(f->X, 0, 100) || !within(f->Y, 0, 100) ||
        !within(f->Zoom, 1, 4))
      return Refusal{400, "Неверная область кадрирования"};
    // Asked last, so the callback sees only well-formed names that carry the owner's prefix.
    if (!exists(f->ID)) return Refusal{404, "Файл не найден"};
  }
  return std::nullopt;
}

std::filesystem::path folder(const Server& s) { return std::filesystem::path(s.data_dir) / "profiles"; }

std::uint64_t usage(const std::filesystem::path& dir, std::string_view prefix) {
  std::uint64_t total = 0;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec), end;
  // A missing folder sets ec at once and gives 0; an error midway ends the scan with the sum so
  // far.
  for (; !ec && it != end; it.increment(ec)) {
    auto name = it->path().filename().string();
    if (!starts(name, prefix)) continue;
    // A separate error code, so a file that vanishes during the scan is skipped without ending it.
    std::error_code size_ec;
    auto size = it->file_size(size_ec);
    if (!size_ec) total += size;
  }
  return total;
}

}  // namespace vs::profile
