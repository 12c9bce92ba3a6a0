#pragma once
// music_transport: switches the streaming transport (the relay proxy) on or
// off and names the player profile. The lock order is profile alone, then
// relay_task while transport_url is written.
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "cells/cell.h"
#include "relay/listener.h"
#include "relay/runtime.h"
#include "vl/result.h"

namespace vl::relay {

struct Transport {
  // "" until the first call, then "guest" or "user-" and 16 hexadecimal digits.
  std::shared_ptr<Cell<std::string>> profile = std::make_shared<Cell<std::string>>("");
  // The running relay proxy's loop, if any.
  std::shared_ptr<Cell<std::optional<RelayHandle>>> relay_task =
      std::make_shared<Cell<std::optional<RelayHandle>>>(std::nullopt);
};

// The player profile folder name of a profile argument (a string or null).
std::string profile_folder(const nlohmann::json& profile);

struct TransportCall {
  std::string_view caller;   // label of the calling web view
  std::string_view api;      // the API base in use
  std::string_view session;  // "" or the session token
  const nlohmann::json& profile;
};

// Null on success, else the command's error text.
Result<void> music_transport(const TransportCall& call, Cell<std::string>& transport_url, Transport& transport,
                             std::shared_ptr<RelayEnv> env = default_relay_env());

}  // namespace vl::relay
