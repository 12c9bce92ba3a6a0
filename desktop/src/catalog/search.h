#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/client.h"
#include "catalog/records.h"
#include "vl/result.h"

namespace vl::catalog {

// Queries longer than this (in bytes, after decoding) are not searched.
inline constexpr std::size_t kMaxQueryBytes = 499;

// The hits of one source for a query as the JSON text of a CatalogTrack list;
// src must be one of the table's codes exactly, else "unsupported source"
// and nothing is sent.
Result<std::string> search_catalog(const http::Client& client, const std::string& query, std::string_view src);

using Collector = std::function<std::vector<CatalogTrack>(const nlohmann::json& items)>;

// A source that is one request: sends it, takes the array at the pointer
// (failing with missing when it is not an array) and hands it to collect.
Result<std::vector<CatalogTrack>> search_items(const http::Client& client, const OutboundRequest& request,
                                               std::string_view pointer, std::string_view missing,
                                               const Collector& collect);

}  // namespace vl::catalog
