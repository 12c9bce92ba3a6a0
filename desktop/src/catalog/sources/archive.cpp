/*
 * Asks the Internet Archive for audio items and turns the docs it returns into track records. The
 * archive's address is read once per search and serves both the request and the art links, so the
 * two cannot differ. Docs without a usable identifier drop out of the list instead of failing the
 * search.
 */
#include "catalog/sources/archive.h"

#include "catalog/client.h"
#include "catalog/search.h"
#include "vl/settings.h"

namespace vl::catalog {
namespace {

constexpr const char* kArchive = "Internet Archive";
constexpr const char* kRows = "20";

// The whole search: the query inside "mediatype:audio AND (...)", the docs at
// "/response/docs" through parse_archive_doc.
Result<std::vector<CatalogTrack>> search_archive(const http::Client& client, const std::string& query) {
  const std::string base = settings::archive_base();
  OutboundRequest request;
  request.url = base + "/advancedsearch.php";
  // The brackets keep the audio condition over the whole query: "a OR b" becomes "mediatype:audio
  // AND (a OR b)". The "fl[]" fields are the ones parse_archive_doc reads, so a new member there
  // needs a line here.
  request.query = {{"q", "mediatype:audio AND (" + query + ")"},
                   {"fl[]", "identifier"},
                   {"fl[]", "title"},
                   {"fl[]", "creator"},
                   {"rows", kRows},
                   {"output", "json"}};
  return search_items(client, request, "/response/docs", "no archive docs", [&](const nlohmann::json& docs) {
    return collect(docs, [&](const nlohmann::json& d) { return parse_archive_doc(d, base); });
  });
}

class Archive final : public CatalogSource {
 public:
  std::string_view code() const override { return "ia"; }
  bool through_relay() const override { return false; }
  Result<std::vector<CatalogTrack>> search(const http::Client& client, const std::string& query) const override {
    return search_archive(client, query);
  }
};

}  // namespace

const CatalogSource& archive_source() {
  static const Archive source;
  return source;
}

std::optional<CatalogTrack> parse_archive_doc(const nlohmann::json& doc, std::string_view base) {
  auto id = as_text(member(doc, "identifier"));
  if (!id) return std::nullopt;
  // A creator may be one text or a list. Only the first entry of a list is tried: ["C1","C2"]
  // gives "C1", while [3,"C"] gives no artist and falls back to kArchive.
  const auto& creator = member(doc, "creator");
  auto artist = as_text(creator);
  if (!artist && creator.is_array() && !creator.empty()) artist = as_text(creator[0]);
  CatalogTrack track;
  track["ID"] = "ia:" + *id;
  track["Title"] = as_text(member(doc, "title")).value_or(*id);
  track["Artist"] = artist.value_or(kArchive);
  track["Album"] = kArchive;
  track["art"] = std::string(base) + "/services/img/" + *id;
  return track;
}

}  // namespace vl::catalog
