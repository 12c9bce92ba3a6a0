#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../client.h"
#include "../records.h"
#include "../source.h"

namespace vl {

// Spotify's track search ("sp"), with the user's token.
const CatalogSource& spotify_source();

Result<std::vector<CatalogTrack>> search_spotify(const http::Client& client, const std::string& query);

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

}  // namespace vl
