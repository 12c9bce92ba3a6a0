#pragma once
// Profile cards and the media they show: validation, media names, sniffing and
// the per-account quota. The handlers that use these live in profile.cpp and asset.cpp.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "store/server.h"

namespace vs::profile {

constexpr std::size_t kMaxUploadBytes = 16u << 20;   // 16 MiB
constexpr std::uint64_t kQuotaBytes = 256ull << 20;  // 256 MiB per account
constexpr std::size_t kSniffBytes = 512;
constexpr std::size_t kMaxDisplay = 40, kMaxStatus = 80, kMaxBio = 400;  // code points

struct Refusal {
  int status;
  std::string text;
};

// Prefix of the account's media names: MediaOwner, else the first 16 hex
// digits of SHA-256 of its name.
std::string media_prefix(const Account& a);

// `^[a-f0-9]{64}\.(gif|webp|jpg|png|mp4|webm)$`
bool is_media_name(std::string_view name);

// The extension for the sniffed type of the content, or nothing when it is
// not one of the six picture and video types.
std::optional<std::string_view> sniff_extension(std::string_view content);

// prefix + first 48 hex digits of SHA-256 of the content + "." + extension.
std::string media_name(std::string_view prefix, std::string_view content, std::string_view ext);

// The first failing check of a card sent by its owner; nothing when it may be stored.
std::optional<Refusal> check_profile(const Profile& p, std::string_view prefix,
                                     const std::function<bool(const std::string&)>& exists);

// The folder "profiles" beside store.json.
std::filesystem::path folder(const Server& s);

// Bytes held by the files of `dir` whose names begin with `prefix`.
std::uint64_t usage(const std::filesystem::path& dir, std::string_view prefix);

}  // namespace vs::profile
