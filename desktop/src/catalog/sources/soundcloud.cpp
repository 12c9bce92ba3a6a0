/*
 * Builds SoundCloud's track request and hands it to search_with_token, along with the token's
 * variable, the "OAuth" scheme and the function that finds the items in the answer.
 */
#include "catalog/sources/soundcloud.h"

#include "catalog/sources/shared.h"
#include "vl/settings.h"

namespace vl::catalog {
namespace {

constexpr const char* kLimit = "10";

// The member "collection" of an object that has one, else the answer itself.
const nlohmann::json& soundcloud_items(const nlohmann::json& answer) {
  // Accepts a bare array as well as an object that wraps it. An object without "collection" is
  // returned whole, and the array check in search_with_token then fails the search.
  if (answer.is_object())
    if (auto it = answer.find("collection"); it != answer.end()) return *it;
  return answer;
}

class SoundCloud final : public CatalogSource {
 public:
  std::string_view code() const override { return "sc"; }
  bool through_relay() const override { return true; }
  Result<std::vector<CatalogTrack>> search(const http::Client& client, const std::string& query) const override {
    OutboundRequest request;
    request.url = settings::soundcloud_api() + "/tracks";
    request.query = {{"q", query}, {"limit", kLimit}};
    return search_with_token(client, std::move(request), "VELLOMAR_SOUNDCLOUD_TOKEN", "OAuth", "sc", soundcloud_items);
  }
};

}  // namespace

const CatalogSource& soundcloud_source() {
  static const SoundCloud source;
  return source;
}

}  // namespace vl::catalog
