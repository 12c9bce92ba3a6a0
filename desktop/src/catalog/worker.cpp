#include "worker.h"

#include "vl/url.h"

namespace vl {
namespace {

struct Answer {
  int status = 404;
  std::string content_type = "text/plain";
  std::string body;
};

Answer route_now(const SharedCells& cells) {
  auto text = cells.now_playing->with(
      [](nlohmann::json& v) { return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); });
  return {200, "application/json", text.value_or("")};
}

// The component's own answer to a request that gets none: 500, nothing else.
void release(http::Response& res) {
  res = http::Response{};
  res.status = 500;
}

}  // namespace

void catalog_worker(const WorkerState& state, http::Request& req, http::Response& res) {
  try {
    // The Host header plays no part: the target alone makes the address.
    auto url = parse_url("http://localhost" + req.target);
    if (!url) return release(res);
    std::string full = url->pathname();
    std::string path;
    if (full.size() >= state.prefix.size() && full.compare(0, state.prefix.size(), state.prefix) == 0)
      path = full.substr(state.prefix.size());

    Answer answer;
    if (path == "/now") answer = route_now(state.cells);
    res.status = answer.status;
    res.add("Content-Type", answer.content_type);
    res.add("Access-Control-Allow-Origin", "*");
    res.add("Cache-Control", "no-store");
    res.body = std::move(answer.body);
  } catch (...) {
    release(res);
  }
}

}  // namespace vl
