#pragma once
#include <string>
#include <string_view>

#include "worker.h"

namespace vl {

// The ordinary answer: status, content type and a body of known length.
struct Answer {
  int status = 404;
  std::string content_type = "text/plain";
  std::string body;
};

using Route = Answer (*)(const CatalogRequest& request, const WorkerState& state);

struct RouteEntry {
  std::string_view path;
  Route route;
};

// The route of a path after the prefix, compared byte for byte; null when none.
const RouteEntry* find_route(std::string_view path);

Answer route_now(const CatalogRequest& request, const WorkerState& state);

}  // namespace vl
