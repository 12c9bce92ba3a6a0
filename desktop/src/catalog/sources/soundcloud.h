#pragma once
#include <string>
#include <vector>

#include "../records.h"
#include "../source.h"

namespace vl {

// SoundCloud's track search ("sc"), with the user's token; through the relay
// proxy while one runs.
const CatalogSource& soundcloud_source();

Result<std::vector<CatalogTrack>> search_soundcloud(const http::Client& client, const std::string& query);

}  // namespace vl
