#pragma once
#include <optional>
#include <string>
#include <vector>

#include "catalog/records.h"
#include "catalog/source.h"

namespace vl::catalog {

// Apple Music through the iTunes search ("am").
const CatalogSource& itunes_source();

// Items with an unsigned "trackId"; nothing else can refuse one.
std::vector<CatalogTrack> collect_itunes_tracks(const nlohmann::json& items);

}  // namespace vl::catalog
