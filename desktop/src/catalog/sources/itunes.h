#pragma once
#include <optional>
#include <string>
#include <vector>

#include "../records.h"
#include "../source.h"

namespace vl {

// Apple Music through the iTunes search ("am").
const CatalogSource& itunes_source();

// Items with an unsigned "trackId"; nothing else can refuse one.
std::vector<CatalogTrack> collect_itunes_tracks(const nlohmann::json& items);

}  // namespace vl
