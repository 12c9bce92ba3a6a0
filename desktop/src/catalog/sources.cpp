/*
 * Holds the table of sources and answers both lookups by walking it from the front, so a source
 * left out of the table cannot be found, and the first entry that matches wins.
 */
#include "catalog/source.h"
#include "catalog/sources/archive.h"
#include "catalog/sources/deezer.h"
#include "catalog/sources/itunes.h"
#include "catalog/sources/soundcloud.h"
#include "catalog/sources/spotify.h"
#include "catalog/sources/yandex_music.h"
#include "catalog/sources/youtube.h"
#include "catalog/sources/youtube_music.h"

namespace vl::catalog {

const std::vector<const CatalogSource*>& catalog_sources() {
  // The entries are bare addresses, so a source has to live until the program ends, as a static
  // inside its accessor does.
  static const std::vector<const CatalogSource*> table = {
      &deezer_source(),        &yandex_music_source(), &itunes_source(),     &youtube_source(),
      &youtube_music_source(), &archive_source(),      &soundcloud_source(), &spotify_source(),
  };
  return table;
}

const CatalogSource* find_source(std::string_view code) {
  for (const auto* s : catalog_sources())
    if (s->code() == code) return s;
  return nullptr;
}

const CatalogSource* artist_source() {
  for (const auto* s : catalog_sources())
    if (s->has_artists()) return s;
  return nullptr;
}

}  // namespace vl::catalog
