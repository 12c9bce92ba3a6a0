#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/records.h"
#include "catalog/source.h"

namespace vl::catalog {

// Yandex Music ("ym").
const CatalogSource& yandex_music_source();

// Items with an unsigned id, a title text, a first artist's name text and a
// first album with an unsigned id.
std::vector<CatalogTrack> collect_yandex_tracks(const nlohmann::json& items);

// "https://" and coverUri with "400x400" for every "%%", when coverUri starts
// with one of the image hosts and "/"; else the empty text.
std::string yandex_cover(const nlohmann::json& cover_uri);

}  // namespace vl::catalog
