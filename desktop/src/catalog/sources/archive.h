#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/records.h"
#include "catalog/source.h"

namespace vl::catalog {

// The Internet Archive's audio items ("ia"); they play through "/stream".
const CatalogSource& archive_source();

// A doc with a text "identifier"; base is the archive's address, for the art.
std::optional<CatalogTrack> parse_archive_doc(const nlohmann::json& doc, std::string_view base);

}  // namespace vl::catalog
