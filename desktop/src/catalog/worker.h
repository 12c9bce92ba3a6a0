#pragma once
#include <memory>
#include <optional>
#include <string>

#include "catalog/client.h"
#include "catalog/slots.h"
#include "cells/catalog_cells.h"
#include "vl/http/server.h"

namespace vl::catalog {

// Requests answered at a time: searches and artist lists, each source's share
// of them, and archive streams apart. A request waiting for its place holds
// no thread of the pool, which has room for every place and the requests on
// their way to one.
inline constexpr std::size_t kSearchPlaces = 6;
inline constexpr std::size_t kSourcePlaces = 2;
inline constexpr std::size_t kStreamPlaces = 6;
inline constexpr std::size_t kPoolThreads = 32;
// The longest a search waits for its places before it is refused (503); a
// stream waits as long as its caller does.
inline constexpr std::chrono::seconds kPlaceWait{60};
inline constexpr std::chrono::hours kStreamPlaceWait{24};

// What every worker shares: the prefix, the cells, the client cache and the
// places requests take.
struct WorkerState {
  std::string prefix;
  SharedCells cells;
  std::shared_ptr<ClientCache> cache;
  std::shared_ptr<Admission> admission = std::make_shared<Admission>(kSearchPlaces, kStreamPlaces, kSourcePlaces);
};

// The values a worker derives from one request, in the order it makes them.
struct CatalogRequest {
  std::string path;  // after the prefix; empty when the path lacks it
  std::string q, src, id;
  std::string proxy;                              // the proxy string for outbound requests
  std::optional<std::string> range;               // a single byte range to pass on
  std::shared_ptr<const std::atomic<bool>> gone;  // set once the caller has gone
};

// The values of one request (path, parameters, proxy string, range); nothing
// when "http://localhost" and the target make no address.
std::optional<CatalogRequest> read_request(const WorkerState& state, const http::Request& req);

// start_catalog_server with a client cache of the caller's, which test
// programs keep to break it.
Result<std::string> start_catalog_server(SharedCells cells, bool standalone, std::shared_ptr<ClientCache> cache);

// Whether the request is answered at once from memory ("/now", "/obs"), so
// that it may run on the server's I/O thread and never waits for a worker.
bool quick_request(const WorkerState& state, const http::Request& req);

// Answers one request; runs on a thread of the server's pool.
void catalog_worker(const WorkerState& state, http::Request& req, http::Response& res);

}  // namespace vl::catalog
