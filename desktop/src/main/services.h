#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cells/catalog_cells.h"
#include "platform/process.h"

namespace vl::shell {

// The shell's main application state, built once by resolve_api_base.
struct Services {
  std::string api;
  std::string catalog;
  std::shared_ptr<Cell<nlohmann::json>> now_playing;
  std::shared_ptr<Cell<std::string>> proxy_setting;
  std::shared_ptr<Cell<std::string>> transport_url;
  // Held only so the child and the one write end of its input live as long
  // as this process; nothing reads it or writes to the pipe.
  std::optional<platform::Child> server_process;
};

}  // namespace vl::shell
