#pragma once
#include <set>
#include <string>
#include <vector>

#include "catalog/records.h"
#include "catalog/source.h"

namespace vl::catalog {

// YouTube Music's search ("ytm").
const CatalogSource& youtube_music_source();

// The search request's body, written by the JSON writer.
std::string youtube_music_body(const std::string& query, const std::string& client_version);

// Walks node depth-first (object members in byte order of their keys) and
// appends a track for each usable list item, until tracks holds 25; seen
// collects every 11-byte video id reached.
void parse_ytmusic(const nlohmann::json& node, std::vector<CatalogTrack>& tracks, std::set<std::string>& seen);

}  // namespace vl::catalog
