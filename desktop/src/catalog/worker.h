#pragma once
#include <memory>
#include <optional>
#include <string>

#include "client.h"
#include "shared_cells.h"
#include "vl/http/server.h"

namespace vl {

// What every worker shares: the prefix, the cells and the client cache.
struct WorkerState {
  std::string prefix;
  SharedCells cells;
  std::shared_ptr<ClientCache> cache;
};

// The values a worker derives from one request, in the order it makes them.
struct CatalogRequest {
  std::string path;  // after the prefix; empty when the path lacks it
  std::string q, src, id;
  std::string proxy;                 // the proxy string for outbound requests
  std::optional<std::string> range;  // a single byte range to pass on
};

// The values of one request (path, parameters, proxy string, range); nothing
// when "http://localhost" and the target make no address.
std::optional<CatalogRequest> read_request(const WorkerState& state, const http::Request& req);

// start_catalog_server with a client cache of the caller's, which test
// programs keep to break it.
Result<std::string> start_catalog_server(SharedCells cells, bool standalone, std::shared_ptr<ClientCache> cache);

// Answers one request; runs on one of the six worker threads of the server.
void catalog_worker(const WorkerState& state, http::Request& req, http::Response& res);

}  // namespace vl
