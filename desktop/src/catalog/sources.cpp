#include "source.h"

#include "sources/archive.h"
#include "sources/deezer.h"
#include "sources/itunes.h"
#include "sources/yandex_music.h"

namespace vl {
namespace {

// A service whose search is not part of this build: it keeps its place, its
// code and its relay choice, and fails like an unknown code.
class PendingSource final : public CatalogSource {
 public:
  constexpr PendingSource(std::string_view code, bool relay) : code_(code), relay_(relay) {}
  std::string_view code() const override { return code_; }
  bool through_relay() const override { return relay_; }
  Result<std::vector<CatalogTrack>> search(const http::Client&, const std::string&) const override {
    return fail("unsupported source");
  }

 private:
  std::string_view code_;
  bool relay_;
};

const PendingSource kYouTube{"yt", false};
const PendingSource kYouTubeMusic{"ytm", false};
const PendingSource kSoundCloud{"sc", true};
const PendingSource kSpotify{"sp", false};

}  // namespace

const std::vector<const CatalogSource*>& catalog_sources() {
  static const std::vector<const CatalogSource*> table = {
      &deezer_source(), &yandex_music_source(), &itunes_source(), &kYouTube, &kYouTubeMusic, &archive_source(),
      &kSoundCloud,     &kSpotify,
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

}  // namespace vl
