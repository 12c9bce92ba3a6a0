#include "catalog/server.h"

#include <cstdio>
#include <system_error>
#include <thread>

#include "catalog/worker.h"
#include "platform/memory.h"
#include "vl/crypto.h"

namespace vl::catalog {
namespace {

constexpr const char* kStandaloneAddress = "127.0.0.1:47682";
constexpr const char* kWindowedAddress = "127.0.0.1:0";

[[noreturn]] void failed_thread(const std::system_error& e) {
  std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace

Result<std::string> start_catalog_server(SharedCells cells, bool standalone) {
  return start_catalog_server(std::move(cells), standalone, std::make_shared<ClientCache>(std::nullopt));
}

Result<std::string> start_catalog_server(SharedCells cells, bool standalone, std::shared_ptr<ClientCache> cache) {
  // Outside answers come in bursts of large bodies; their memory must not stay.
  platform::give_back_large_blocks();
  auto state = std::make_shared<WorkerState>();
  http::Options options;
  options.handler_threads = kPoolThreads;  // the places of worker.h bound each kind of work
  // Relayed streams are copied to their readers on these threads; with one,
  // six streams at once queue behind each other's writes.
  options.io_threads = 2;
  options.notice_gone = true;  // an abandoned search stops holding its place
  http::Handler handler;
  // Request bodies are never read. The policy is the same for every request,
  // so it is given on the I/O thread rather than after a trip to the pool.
  handler.policy = [](const http::Request&) {
    http::BodyPolicy p;
    p.limit = 0;
    return p;
  };
  handler.quick_policy = [](const http::Request&) { return true; };
  handler.quick = [state](const http::Request& req) { return quick_request(*state, req); };
  handler.handle = [state](http::Request& req, http::Response& res) { catalog_worker(*state, req, res); };
  auto listener = http::Listener::bind(standalone ? kStandaloneAddress : kWindowedAddress, options, handler);
  if (!listener) return std::unexpected(listener.error());

  state->prefix = standalone ? "/dev" : "/" + uuid_v4();
  state->cells = std::move(cells);
  state->cache = std::move(cache);
  std::string base = "http://" + (*listener)->address() + state->prefix;
  try {
    std::thread([l = std::move(*listener)] { (void)l->run(); }).detach();
  } catch (const std::system_error& e) {
    failed_thread(e);
  }
  return base;
}

}  // namespace vl::catalog
