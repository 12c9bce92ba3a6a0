/*
 * Runs a search for a source chosen by its code and writes the hits as JSON text, and gives
 * sources that need a single request their common steps. Either path stops at the first failure
 * and passes its error on.
 */
#include "catalog/search.h"

#include "catalog/source.h"

namespace vl::catalog {

Result<std::string> search_catalog(const http::Client& client, const std::string& query, std::string_view src) {
  const CatalogSource* source = find_source(src);
  if (!source) return fail("unsupported source");
  auto records = source->search(client, query);
  if (!records) return std::unexpected(records.error());
  return write_list(*records);
}

Result<std::vector<CatalogTrack>> search_items(const http::Client& client, const OutboundRequest& request,
                                               std::string_view pointer, std::string_view missing,
                                               const Collector& collect) {
  auto answer = fetch_json(client, request);
  if (!answer) return std::unexpected(answer.error());
  // This refers into answer, which must live until collect returns. A missing path gives null and
  // so fails like a wrong type; an empty array is still handed on.
  const nlohmann::json& items = at_pointer(*answer, pointer);
  if (!items.is_array()) return fail(std::string(missing));
  return collect(items);
}

}  // namespace vl::catalog
