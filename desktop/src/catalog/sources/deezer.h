#pragma once
#include <optional>
#include <string>
#include <vector>

#include "../records.h"
#include "../source.h"

namespace vl {

// Deezer: track searches ("dz") and the artist list of the artist picker.
const CatalogSource& deezer_source();

// A track item with a whole-number "id"; the other members are copies.
std::optional<CatalogTrack> parse_deezer_track(const nlohmann::json& item);
std::vector<CatalogTrack> collect_deezer_tracks(const nlohmann::json& items);

// An artist item whose "name" is a text.
std::optional<CatalogArtist> parse_deezer_artist(const nlohmann::json& item);
std::vector<CatalogArtist> collect_deezer_artists(const nlohmann::json& items);

// The chart's artists for a blank query, else the artists matching it.
Result<std::vector<CatalogArtist>> search_artists(const http::Client& client, const std::string& query);

}  // namespace vl
