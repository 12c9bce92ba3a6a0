#pragma once
#include "catalog/source.h"

namespace vl::catalog {

// SoundCloud's track search ("sc"), with the user's token; through the relay
// proxy while one runs.
const CatalogSource& soundcloud_source();

}  // namespace vl::catalog
