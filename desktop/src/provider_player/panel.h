#pragma once
// music_panel: the embedded provider player, a child web view "music-player"
// over the main window's page. It reads transport_url, then profile, never
// holding both locks.
#include <nlohmann/json.hpp>
#include <string_view>

#include "cells/cell.h"
#include "vl/result.h"

namespace vl::player {

inline constexpr const char* kPlayerLabel = "music-player";

struct PanelCall {
  std::string_view caller;  // label of the calling web view; its window is the parent
  std::string_view action;
  const nlohmann::json& link;    // string or null
  const nlohmann::json& bounds;  // null or [x, y, width, height]
};

Result<void> music_panel(const PanelCall& call, Cell<std::string>& transport_url, Cell<std::string>& profile);

}  // namespace vl::player
