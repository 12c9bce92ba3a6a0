#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "catalog/records.h"
#include "vl/http/client.h"
#include "vl/result.h"

namespace vl::catalog {

// An outside music service that the catalogue searches. Each lives in a file
// of its own under sources/ and is registered once in the table of sources.cpp.
// Error texts stay inside the client: the routes answer them with bare statuses.
class CatalogSource {
 public:
  virtual ~CatalogSource() = default;

  // The src code of the interface ("dz", "am", ...), matched byte for byte.
  virtual std::string_view code() const = 0;
  // Whether its requests go through the relay proxy while one runs.
  virtual bool through_relay() const = 0;
  // The hits for a query of 1 to 499 bytes, in the service's order.
  virtual Result<std::vector<CatalogTrack>> search(const http::Client& client, const std::string& query) const = 0;

  // The artist list for a query (possibly blank), where the service has one.
  virtual bool has_artists() const { return false; }
  virtual Result<std::vector<CatalogArtist>> artists(const http::Client& client, const std::string& query) const {
    return fail("unsupported source");
  }
};

// Every source, in the order in which the interface merges their lists.
const std::vector<const CatalogSource*>& catalog_sources();

// The source of a src code; null for any other text.
const CatalogSource* find_source(std::string_view code);

// The source that answers "/artists"; null while there is none.
const CatalogSource* artist_source();

}  // namespace vl::catalog
