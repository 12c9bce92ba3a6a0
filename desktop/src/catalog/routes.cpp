/*
 * Maps request paths to the functions that answer them, and turns the results of sources into HTTP
 * answers. A table row names the answering function and, where needed, the choice of places and of
 * the source that decides on the relay. Searches and artist lists take a client from the shared
 * cache and then ask a source, while the page and the current track come from memory. A failed
 * client or source becomes a bare 502.
 */
#include "catalog/routes.h"

#include <array>

#include "catalog/search.h"
#include "catalog/stream.h"

namespace vl::catalog {

namespace {

// The artist list has one fixed source, so src plays no part; the result may be null.
const CatalogSource* any_artist_source(std::string_view) { return artist_source(); }

// Each row sets either route or stream, and fields left out stay null or false. The quick rows
// name no places, as they must not wait. The array lives as long as the program, so the pointers
// find_route returns stay valid.
constexpr std::array kRoutes = {
    RouteEntry{.path = "/search", .route = route_search, .relay = find_source, .places = search_places},
    RouteEntry{.path = "/artists", .route = route_artists, .relay = any_artist_source, .places = artist_places},
    RouteEntry{.path = "/stream", .stream = serve_stream, .places = stream_places},
    RouteEntry{.path = "/obs", .route = route_obs, .quick = true},
    RouteEntry{.path = "/now", .route = route_now, .quick = true},
};

// The now-playing page, embedded at build time.
constexpr char kObsPage[] = {
#include "obs_html.inc"
};

bool searchable(const std::string& q) { return !q.empty() && q.size() <= kMaxQueryBytes; }

// A source's place and then one of the searches' places.
Places source_places(const WorkerState& state, const CatalogSource& source) {
  // The source's own place comes first, so that requests queued for one slow source do not hold
  // the shared search places while they wait.
  return {{&state.admission->source(source.code()), &state.admission->searches}, kPlaceWait};
}

Answer json_answer(const Result<std::string>& body) {
  // The error text is dropped here; the caller sees only the status.
  if (!body) return Answer::bare(502);
  return {200, "application/json", *body};
}

}  // namespace

void write_answer(http::Response& res, Answer answer) {
  res.status = answer.status;
  res.add("Content-Type", std::move(answer.content_type));
  // Lets a page of any origin read the answer in a browser.
  res.add("Access-Control-Allow-Origin", "*");
  res.add("Cache-Control", "no-store");
  res.body = std::move(answer.body);
}

Places search_places(const CatalogRequest& request, const WorkerState& state) {
  const CatalogSource* source = find_source(request.src);
  // A request that route_search will refuse takes no places, so it is not held up behind real
  // searches. This test must stay in step with the one there.
  if (!searchable(request.q) || !source) return {};
  return source_places(state, *source);
}

Places artist_places(const CatalogRequest&, const WorkerState& state) {
  const CatalogSource* source = artist_source();
  if (!source) return {};
  return source_places(state, *source);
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
  if (!searchable(request.q)) return Answer::bare(404);
  // The result holds its own reference, so the client outlives the search even if another request
  // replaces the cached one meanwhile.
  auto client = catalog_client(*state.cache, request.proxy);
  if (!client) return Answer::bare(502);
  // An unknown src fails inside search_catalog and gives 502, unlike an unusable query, which
  // gives 404.
  return json_answer(search_catalog(**client, request.q, request.src));
}

// The artist picker's list, for any query, blank included.
Answer route_artists(const CatalogRequest& request, const WorkerState& state) {
  const CatalogSource* source = artist_source();
  if (!source) return Answer::bare(502);
  auto client = catalog_client(*state.cache, request.proxy);
  if (!client) return Answer::bare(502);
  auto artists = source->artists(**client, request.q);
  if (!artists) return Answer::bare(502);
  return json_answer(write_list(*artists));
}

Answer route_obs(const CatalogRequest&, const WorkerState&) {
  // The explicit length copies the whole array and needs no terminating zero.
  return {200, "text/html; charset=utf-8", std::string(kObsPage, sizeof kObsPage)};
}

// The current track as compact JSON; a broken cell gives an empty body.
Answer route_now(const CatalogRequest&, const WorkerState& state) {
  // The text is made inside the callback, so no reference to the shared value leaves it.
  auto text = state.cells.now_playing->with(
      [](nlohmann::json& v) { return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); });
  return {200, "application/json", text.value_or("")};
}

}  // namespace vl::catalog
