#pragma once
// What more than one source reads the same way: the token search of the
// services that take the user's token, their track items, the video sites'
// duration texts and the browser they say they are.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/client.h"
#include "catalog/records.h"
#include "vl/result.h"

namespace vl::catalog {

// The browser a YouTube or YouTube Music request says it comes from.
inline constexpr const char* kYouTubeUserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64)";

// Seconds of "m:ss" or "h:mm:ss" (white space around trimmed; each piece an
// optional "+" and digits; minutes and seconds not limited to 59); nothing for
// any other text, and for a total that does not fit 64 bits.
std::optional<std::uint64_t> parse_duration(std::string_view text);

// The value of a token variable, read anew at every search; fails when it is
// absent or not UTF-8, before anything is sent.
Result<std::string> read_token(const char* variable);

// A search of a service that takes a token: the header is the scheme, a space
// and the token as it is; the items picked from the answer by pick (failing
// with "no results" when it gives no array) and read as source's tracks.
Result<std::vector<CatalogTrack>> search_with_token(const http::Client& client, OutboundRequest request,
                                                    const char* variable, std::string_view scheme,
                                                    std::string_view source,
                                                    const nlohmann::json& (*pick)(const nlohmann::json&));

// One item read the Spotify way when source is "sp" exactly, else the
// SoundCloud way; nothing when a required part is missing.
std::optional<CatalogTrack> parse_sc_or_spotify_track(std::string_view source, const nlohmann::json& item);
std::vector<CatalogTrack> collect_sc_or_spotify_tracks(const nlohmann::json& items, std::string_view source);

}  // namespace vl::catalog
