#pragma once
// The overlay command.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "main/bridge.h"

namespace vl::shell {

Result<nlohmann::json> cmd_overlay(const Call&);

struct ScreenSize {
  double width, height;  // logical pixels
};
struct OverlayPlace {
  double x, y;  // logical pixels from the primary monitor's top-left corner
};
// One of nine places on the screen: column position % 3, row position / 3;
// nothing clamped, so positions past 8 lie below the screen.
OverlayPlace overlay_place(ScreenSize screen, double width, double height, std::uint8_t position);

// What the overlay needs of the window system, called on the event loop.
struct OverlayDisplay {
  std::function<void()> destroy;  // the open overlay, if any
  std::function<std::optional<ScreenSize>()> primary_monitor;
  std::function<Result<void>(const OverlayPlace& at, double width, double height)> create;
};
// Removes the overlay and, when enabled, opens a new one.
Result<nlohmann::json> overlay_step(const OverlayDisplay& display, double width, double height, std::uint8_t position,
                                    bool enabled);

}  // namespace vl::shell
