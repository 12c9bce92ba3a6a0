#pragma once
#include <optional>
#include <string>
#include <vector>

#include "../records.h"
#include "../source.h"

namespace vl {

// Apple Music through the iTunes search ("am").
const CatalogSource& itunes_source();

// The whole search: one request, its "results" through collect_itunes_tracks.
Result<std::vector<CatalogTrack>> search_itunes(const http::Client& client, const std::string& query);

// An item with an unsigned "trackId"; nothing else can refuse it.
std::optional<CatalogTrack> parse_itunes_track(const nlohmann::json& item);
std::vector<CatalogTrack> collect_itunes_tracks(const nlohmann::json& items);

}  // namespace vl
