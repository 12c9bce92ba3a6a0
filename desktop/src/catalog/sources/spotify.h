#pragma once
#include "catalog/source.h"

namespace vl::catalog {

// Spotify's track search ("sp"), with the user's token.
const CatalogSource& spotify_source();

}  // namespace vl::catalog
