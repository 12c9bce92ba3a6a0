#pragma once
#include <array>
#include <chrono>
#include <string>
#include <string_view>

#include "catalog/source.h"
#include "catalog/worker.h"

namespace vl::catalog {

// The ordinary answer: status, content type and a body of known length.
// Failures are bare: "text/plain" and no body.
struct Answer {
  int status = 404;
  std::string content_type = "text/plain";
  std::string body;

  static Answer bare(int status) { return {status, "text/plain", ""}; }
};

// Writes an ordinary answer: its status, its three headers in order and its body.
void write_answer(http::Response& res, Answer answer);

using Route = Answer (*)(const CatalogRequest& request, const WorkerState& state);
// A route that writes the response itself, its body passed on piece by piece.
using StreamRoute = void (*)(const CatalogRequest& request, const WorkerState& state, http::Response& res);
// The places a request takes before its route runs, in this order, and how
// long it may wait for them; none when it takes none.
struct Places {
  std::array<Slots*, 2> slots{};
  std::chrono::steady_clock::duration wait{};
};
using PlaceChoice = Places (*)(const CatalogRequest& request, const WorkerState& state);
// The source whose choice decides whether a request goes through the relay
// proxy while one runs; null when it never does.
using RelaySource = const CatalogSource* (*)(std::string_view src);

struct RouteEntry {
  std::string_view path;
  Route route = nullptr;         // an ordinary answer, or
  StreamRoute stream = nullptr;  // a response the route writes itself
  // Answered at once from memory, so that it may run on the server's I/O
  // thread and never waits for a worker.
  bool quick = false;
  RelaySource relay = nullptr;
  PlaceChoice places = nullptr;
};

// The route of a path after the prefix, compared byte for byte; null when none.
const RouteEntry* find_route(std::string_view path);

// The route's answer; a library failure inside it (memory, JSON) is that
// request's 502, never the end of the client whose thread runs it.
Answer run_route(Route route, const CatalogRequest& request, const WorkerState& state);

Places search_places(const CatalogRequest& request, const WorkerState& state);
Places artist_places(const CatalogRequest& request, const WorkerState& state);

Answer route_search(const CatalogRequest& request, const WorkerState& state);
Answer route_artists(const CatalogRequest& request, const WorkerState& state);
Answer route_obs(const CatalogRequest& request, const WorkerState& state);
Answer route_now(const CatalogRequest& request, const WorkerState& state);

}  // namespace vl::catalog
