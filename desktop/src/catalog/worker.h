#pragma once
#include <memory>
#include <mutex>
#include <string>

#include "shared_cells.h"
#include "vl/http/server.h"

namespace vl {

// The outbound client shared by the workers; rebuilt when the proxy string changes.
struct ClientCache {
  std::mutex mu;
  std::string proxy;
};

// What every worker shares: the prefix, the cells and the client cache.
struct WorkerState {
  std::string prefix;
  SharedCells cells;
  std::shared_ptr<ClientCache> cache;
};

// Answers one request; runs on one of the six worker threads of the server.
void catalog_worker(const WorkerState& state, http::Request& req, http::Response& res);

}  // namespace vl
