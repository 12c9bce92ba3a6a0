/*
 * Builds Spotify's track search and leaves the token, the fetch and the reading of items to
 * search_with_token, using the "Bearer" scheme.
 */
#include "catalog/sources/spotify.h"

#include "catalog/sources/shared.h"
#include "vl/settings.h"

namespace vl::catalog {
namespace {

constexpr const char* kLimit = "10";

// Returns a reference into the answer. A path that is not there reads as null, which the caller
// reports as "no results".
const nlohmann::json& spotify_items(const nlohmann::json& answer) { return at_pointer(answer, "/tracks/items"); }

class Spotify final : public CatalogSource {
 public:
  std::string_view code() const override { return "sp"; }
  bool through_relay() const override { return false; }
  Result<std::vector<CatalogTrack>> search(const http::Client& client, const std::string& query) const override {
    OutboundRequest request;
    request.url = settings::spotify_api() + "/v1/search";
    request.query = {{"q", query}, {"limit", kLimit}, {"type", "track"}};
    return search_with_token(client, std::move(request), "VELLOMAR_SPOTIFY_TOKEN", "Bearer", "sp", spotify_items);
  }
};

}  // namespace

const CatalogSource& spotify_source() {
  static const Spotify source;
  return source;
}

}  // namespace vl::catalog
