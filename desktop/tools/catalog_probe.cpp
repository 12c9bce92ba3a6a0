// Test-only: runs the catalogue server as the windowed client starts it,
// prints its base on the first line and then takes one command per line on
// standard input, answering "ok" (or "error") to each:
//   playing <json>      writes now_playing
//   proxy <text>        writes proxy_setting (the rest of the line as it is)
//   transport <text>    writes transport_url
//   break <name>        breaks now_playing, proxy_setting, transport_url or cache
// The end of standard input ends the program.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "catalog/worker.h"

namespace {

bool run(const std::string& line, vl::SharedCells& cells, vl::catalog::ClientCache& cache) {
  auto space = line.find(' ');
  std::string verb = line.substr(0, space);
  std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
  if (verb == "playing") {
    auto value = nlohmann::json::parse(rest, nullptr, false);
    return !value.is_discarded() && cells.now_playing->set(std::move(value));
  }
  if (verb == "proxy") return cells.proxy_setting->set(rest);
  if (verb == "transport") return cells.transport_url->set(rest);
  if (verb == "break") {
    if (rest == "now_playing")
      cells.now_playing->poison();
    else if (rest == "proxy_setting")
      cells.proxy_setting->poison();
    else if (rest == "transport_url")
      cells.transport_url->poison();
    else if (rest == "cache")
      cache.poison();
    else
      return false;
    return true;
  }
  return false;
}

}  // namespace

int main() {
  auto cells = vl::new_catalog_state();
  auto cache = std::make_shared<vl::catalog::ClientCache>(std::nullopt);
  auto base = vl::catalog::start_catalog_server(cells, false, cache);
  if (!base) {
    std::fprintf(stderr, "%s\n", base.error().text.c_str());
    return 1;
  }
  std::printf("%s\n", base->c_str());
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
    std::printf("%s\n", run(line, cells, *cache) ? "ok" : "error");
    std::fflush(stdout);
  }
  return 0;
}
