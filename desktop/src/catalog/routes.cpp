#include "catalog/routes.h"

#include <array>

#include "catalog/search.h"
#include "catalog/stream.h"

namespace vl::catalog {

namespace {

const CatalogSource* any_artist_source(std::string_view) { return artist_source(); }

constexpr std::array kRoutes = {
    RouteEntry{.path = "/search", .route = route_search, .relay = find_source},
    RouteEntry{.path = "/artists", .route = route_artists, .relay = any_artist_source},
    RouteEntry{.path = "/stream", .stream = serve_stream},
    RouteEntry{.path = "/obs", .route = route_obs, .quick = true},
    RouteEntry{.path = "/now", .route = route_now, .quick = true},
};

// The now-playing page, embedded at build time.
constexpr char kObsPage[] = {
#include "obs_html.inc"
};

// A source's place and then one of the searches' places, held for the whole
// request; none when the caller went away or the wait ran out.
struct SearchPlace {
  Slots::Pass source, search;
  explicit operator bool() const { return source && search; }
};

SearchPlace take_place(const WorkerState& state, const CatalogRequest& request, const CatalogSource& source) {
  SearchPlace place;
  const std::atomic<bool>* gone = request.gone.get();
  place.source = state.admission->source(source.code()).enter(gone, kPlaceWait);
  if (place.source) place.search = state.admission->searches.enter(gone, kPlaceWait);
  return place;
}

Answer json_answer(const Result<std::string>& body) {
  if (!body) return Answer::bare(502);
  return {200, "application/json", *body};
}

}  // namespace

void write_answer(http::Response& res, Answer answer) {
  res.status = answer.status;
  res.add("Content-Type", std::move(answer.content_type));
  res.add("Access-Control-Allow-Origin", "*");
  res.add("Cache-Control", "no-store");
  res.body = std::move(answer.body);
}

const RouteEntry* find_route(std::string_view path) {
  for (const auto& r : kRoutes)
    if (r.path == path) return &r;
  return nullptr;
}

Answer run_route(Route route, const CatalogRequest& request, const WorkerState& state) {
  try {
    return route(request, state);
  } catch (...) {
    return Answer::bare(502);
  }
}

// One source's hits; a query of 1 to 499 bytes only, else nothing is asked.
Answer route_search(const CatalogRequest& request, const WorkerState& state) {
  if (request.q.empty() || request.q.size() > kMaxQueryBytes) return Answer::bare(404);
  const CatalogSource* source = find_source(request.src);
  SearchPlace place;
  if (source && !(place = take_place(state, request, *source))) return Answer::bare(503);
  auto client = catalog_client(*state.cache, request.proxy);
  if (!client) return Answer::bare(502);
  return json_answer(search_catalog(**client, request.q, request.src));
}

// The artist picker's list, for any query, blank included.
Answer route_artists(const CatalogRequest& request, const WorkerState& state) {
  const CatalogSource* source = artist_source();
  if (!source) return Answer::bare(502);
  SearchPlace place = take_place(state, request, *source);
  if (!place) return Answer::bare(503);
  auto client = catalog_client(*state.cache, request.proxy);
  if (!client) return Answer::bare(502);
  auto artists = source->artists(**client, request.q);
  if (!artists) return Answer::bare(502);
  return json_answer(write_list(*artists));
}

Answer route_obs(const CatalogRequest&, const WorkerState&) {
  return {200, "text/html; charset=utf-8", std::string(kObsPage, sizeof kObsPage)};
}

// The current track as compact JSON; a broken cell gives an empty body.
Answer route_now(const CatalogRequest&, const WorkerState& state) {
  auto text = state.cells.now_playing->with(
      [](nlohmann::json& v) { return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); });
  return {200, "application/json", text.value_or("")};
}

}  // namespace vl::catalog
