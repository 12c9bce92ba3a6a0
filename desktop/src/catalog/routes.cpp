#include "routes.h"

#include <array>

namespace vl {

namespace {

constexpr std::array kRoutes = {
    RouteEntry{"/now", route_now},
};

}  // namespace

const RouteEntry* find_route(std::string_view path) {
  for (const auto& r : kRoutes)
    if (r.path == path) return &r;
  return nullptr;
}

// The current track as compact JSON; a broken cell gives an empty body.
Answer route_now(const CatalogRequest&, const WorkerState& state) {
  auto text = state.cells.now_playing->with(
      [](nlohmann::json& v) { return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); });
  return {200, "application/json", text.value_or("")};
}

}  // namespace vl
