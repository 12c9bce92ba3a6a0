#include "catalog/worker.h"

#include <chrono>
#include <vector>

#include "catalog/routes.h"
#include "platform/memory.h"
#include "vl/form.h"
#include "vl/url.h"
#include "vl/utf8.h"

namespace vl::catalog {
namespace {

constexpr std::size_t kMinRange = 6;   // "bytes=" alone
constexpr std::size_t kMaxRange = 59;  // longer values are dropped

// A request of a route whose source relays.
bool uses_relay(std::string_view path, std::string_view src) {
  const RouteEntry* route = find_route(path);
  const CatalogSource* source = route && route->relay ? route->relay(src) : nullptr;
  return source && source->through_relay();
}

// The relay proxy for the routes and sources that use it while it runs, else
// the user's setting. One cell lock at a time; a broken cell counts as empty.
std::string choose_proxy(const SharedCells& cells, std::string_view path, std::string_view src) {
  std::string relay = cells.transport_url->get().value_or("");
  if (!relay.empty() && uses_relay(path, src)) return relay;
  return cells.proxy_setting->get().value_or("");
}

// Only the first Range header counts, and only a single byte range of it.
std::optional<std::string> single_range(const http::Headers& headers) {
  for (const auto& [name, value] : headers) {
    if (!http::iequals(name, "Range")) continue;
    if (value.size() < kMinRange || value.size() > kMaxRange || value.compare(0, 6, "bytes=") != 0 ||
        value.find(',') != std::string::npos)
      return std::nullopt;
    return value;
  }
  return std::nullopt;
}

// The component's own answer to a request that gets none: 500, nothing else.
void release(http::Response& res) {
  res = http::Response{};
  res.status = 500;
}

// What a request keeps from its first run to its answer: its values, and
// the places it holds or waits for.
struct Admitted : http::Held {
  CatalogRequest request;
  const RouteEntry* route = nullptr;
  Places need;
  std::chrono::steady_clock::time_point until;
  std::vector<Slots::Pass> held;  // in the order of need
  Slots* line = nullptr;          // where the ticket waits
  std::shared_ptr<Slots::Ticket> ticket;
};

enum class Admit { held, waiting, refused };

// Takes the request's places in order. Where one is not free the request
// joins its line and is parked: it holds no thread until the place is
// handed to it, its caller goes or its wait runs out (refused).
Admit admit(Admitted& a, http::Response& res) {
  const auto& gone = a.request.gone;
  if (a.ticket) {
    auto pass = a.line->claim(a.ticket);
    a.ticket.reset();
    // A place handed over as the caller went goes on to the next in line.
    if (!pass || (gone && gone->load())) return Admit::refused;
    a.held.push_back(std::move(pass));
  }
  while (a.held.size() < a.need.slots.size() && a.need.slots[a.held.size()]) {
    if (gone && gone->load()) return Admit::refused;
    Slots& slots = *a.need.slots[a.held.size()];
    if (auto pass = slots.try_enter()) {
      a.held.push_back(std::move(pass));
      continue;
    }
    if (std::chrono::steady_clock::now() >= a.until) return Admit::refused;
    auto parked = res.park(a.until);
    a.line = &slots;
    a.ticket = slots.join([parked] { parked.resume(); });
    return Admit::waiting;
  }
  return Admit::held;
}

// The request's kept values: made at its first run, found at the next.
Admitted* admitted(const WorkerState& state, http::Request& req) {
  if (auto* kept = dynamic_cast<Admitted*>(req.held.get())) return kept;
  auto request = read_request(state, req);
  if (!request) return nullptr;
  auto a = std::make_shared<Admitted>();
  a->request = std::move(*request);
  a->route = find_route(a->request.path);
  if (a->route && a->route->places) a->need = a->route->places(a->request, state);
  a->until = std::chrono::steady_clock::now() + a->need.wait;
  req.held = a;
  return a.get();
}

}  // namespace

std::optional<CatalogRequest> read_request(const WorkerState& state, const http::Request& req) {
  // The Host header plays no part: the target alone makes the address. Raw
  // bytes that are not UTF-8 read as U+FFFD, as a browser would read them.
  auto url = parse_url("http://localhost" + lossy_utf8(req.target));
  if (!url) return std::nullopt;
  CatalogRequest out;
  std::string full = url->pathname();
  if (full.size() >= state.prefix.size() && full.compare(0, state.prefix.size(), state.prefix) == 0)
    out.path = full.substr(state.prefix.size());
  for (auto& [name, value] : parse_form(url->query.value_or(""))) {
    if (name == "q")
      out.q = std::move(value);
    else if (name == "src")
      out.src = std::move(value);
    else if (name == "id")
      out.id = std::move(value);
  }
  out.proxy = choose_proxy(state.cells, out.path, out.src);
  out.range = single_range(req.headers);
  out.gone = req.gone;
  return out;
}

bool quick_request(const WorkerState& state, const http::Request& req) {
  auto url = parse_url("http://localhost" + lossy_utf8(req.target));
  if (!url) return false;
  std::string full = url->pathname();
  if (full.size() < state.prefix.size() || full.compare(0, state.prefix.size(), state.prefix) != 0) return false;
  const RouteEntry* route = find_route(std::string_view(full).substr(state.prefix.size()));
  return route && route->quick;
}

void catalog_worker(const WorkerState& state, http::Request& req, http::Response& res) {
  try {
    Admitted* a = admitted(state, req);
    if (!a) return release(res);
    switch (admit(*a, res)) {
      case Admit::waiting:
        return;
      case Admit::refused:
        a->held.clear();
        return write_answer(res, Answer::bare(503));
      case Admit::held:
        break;
    }
    // The places are the route's until it ends, not until its answer is out.
    auto places = std::move(a->held);
    const CatalogRequest& request = a->request;
    const RouteEntry* route = a->route;
    ExchangeScope scope(request.gone);
    if (route && route->stream)
      route->stream(request, state, res);
    else
      write_answer(res, route ? run_route(route->route, request, state) : Answer::bare(404));
    // A large answer and its document are gone by now; their memory goes too.
    if (scope.largest_body() >= kGiveBackAfterBytes || scope.largest_document() >= kGiveBackAfterValues)
      platform::give_back_memory();
  } catch (...) {
    if (res.deferred()) return;  // the head is out; the dropped writer cuts the body
    release(res);
  }
}

}  // namespace vl::catalog
