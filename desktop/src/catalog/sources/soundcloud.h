#pragma once
#include "../source.h"

namespace vl {

// SoundCloud's track search ("sc"), with the user's token; through the relay
// proxy while one runs.
const CatalogSource& soundcloud_source();

}  // namespace vl
