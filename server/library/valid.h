#pragma once
#include <cstddef>

#include "store/records.h"

namespace vs {

inline constexpr std::size_t kMaxArtists = 500;
inline constexpr std::size_t kMaxLists = 500;
inline constexpr std::size_t kMaxTracks = 10'000;
inline constexpr std::size_t kMaxPrivacyKeys = 20;
inline constexpr std::size_t kMaxTrackText = 900;  // Title + Artist + Album, bytes
inline constexpr std::size_t kMaxArtistName = 150;
inline constexpr std::size_t kMaxListName = 180;
inline constexpr std::size_t kMaxPrivacyKey = 30;

// Whether an uploaded library may be stored; checks run in a fixed order and
// the first failure decides. Changes nothing.
bool valid(const Library& lib);

}  // namespace vs
