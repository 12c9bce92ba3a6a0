#pragma once
#include <optional>
#include <string>
#include <vector>

#include "catalog/records.h"
#include "catalog/source.h"

namespace vl::catalog {

// Deezer: track searches ("dz") and the artist list of the artist picker.
const CatalogSource& deezer_source();

// Track items with a whole-number "id"; the other members are copies.
std::vector<CatalogTrack> collect_deezer_tracks(const nlohmann::json& items);

// Artist items whose "name" is a text.
std::vector<CatalogArtist> collect_deezer_artists(const nlohmann::json& items);

}  // namespace vl::catalog
