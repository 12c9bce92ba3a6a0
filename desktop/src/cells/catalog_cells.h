#pragma once
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "cells/cell.h"

namespace vl {

// The three cells through which the shell talks to the catalogue server.
// Each is reference-counted; copies of SharedCells share the same cells.
// Lock order: no code holds two of these locks at once.
struct SharedCells {
  std::shared_ptr<Cell<nlohmann::json>> now_playing;  // null, or [title, artist, compact, hide]
  std::shared_ptr<Cell<std::string>> proxy_setting;   // "", "system" or a proxy URL as typed
  std::shared_ptr<Cell<std::string>> transport_url;   // "" or the relay proxy's loopback address
};

SharedCells new_catalog_state();

}  // namespace vl
