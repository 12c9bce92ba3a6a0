#pragma once
#include "../source.h"

namespace vl {

// Spotify's track search ("sp"), with the user's token.
const CatalogSource& spotify_source();

}  // namespace vl
