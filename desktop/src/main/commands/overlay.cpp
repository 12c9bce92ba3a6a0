/*
 * Shows, moves or removes the overlay by rebuilding it: each command destroys the old window and,
 * if enabled, creates one at a grid place computed from the primary monitor's size. The steps
 * reach the window system through a table of functions, so they can run against a fake display.
 * The command posts them to the event loop as one task and blocks until that task delivers its
 * answer.
 */
#include "main/commands/overlay.h"

#include <future>

#include "platform/gui.h"
#include "platform/overlay_window.h"

namespace vl::shell {
namespace {

constexpr const char* kOverlayLabel = "overlay";
constexpr const char* kOverlayTitle = "Vellomar · Оверлей";
constexpr const char* kOverlayPage = "/index.html#overlay";
constexpr double kEdge = 16;        // from the monitor's left and top edges
constexpr double kSideRoom = 32;    // both side edges
constexpr double kBottomRoom = 80;  // top edge and a taskbar at the bottom

OverlayDisplay gtk_display() {
  return {
      .destroy = [] { platform::destroy_window(kOverlayLabel); },
      .primary_monitor = []() -> std::optional<ScreenSize> {
        auto m = platform::primary_monitor();
        if (!m) return std::nullopt;
        return ScreenSize{m->width, m->height};
      },
      .create =
          [](const OverlayPlace& at, double width, double height) {
            return platform::open_overlay_window(
                {kOverlayLabel, kOverlayTitle, kOverlayPage, at.x, at.y, width, height});
          },
  };
}

}  // namespace

OverlayPlace overlay_place(ScreenSize screen, double width, double height, std::uint8_t position) {
  const int column = position % 3;
  const int row = position / 3;
  // For a 340 x 58 overlay on 1920 x 1080, position 5 is column 2, row 1: x = (1920 - 340 - 32) *
  // 2 * 0.5 + 16 = 1564, y = (1080 - 58 - 80) * 1 * 0.5 + 16 = 487.
  return {(screen.width - width - kSideRoom) * column * 0.5 + kEdge,
          (screen.height - height - kBottomRoom) * row * 0.5 + kEdge};
}

Result<nlohmann::json> overlay_step(const OverlayDisplay& display, double width, double height, std::uint8_t position,
                                    bool enabled) {
  // Runs before any check, so a disabled overlay, a missing monitor or a failed creation all end
  // with the old window gone.
  display.destroy();
  if (!enabled) return nullptr;
  auto screen = display.primary_monitor();
  if (!screen) return fail("Монитор не найден");
  if (auto made = display.create(overlay_place(*screen, width, height, position), width, height); !made)
    return std::unexpected(made.error());
  return nullptr;
}

// Destroy, monitor query and creation are one step of the event loop, so two
// overlapping commands never interleave.
Result<nlohmann::json> cmd_overlay(const Call& call) {
  const auto& a = call.args;
  std::promise<Result<nlohmann::json>> done;
  auto answer = done.get_future();
  // The lambda refers to this frame's locals, which live on because get() below waits for the
  // promise.
  platform::on_loop([&] {
    done.set_value(overlay_step(gtk_display(), a["width"].get<double>(), a["height"].get<double>(),
                                a["position"].get<std::uint8_t>(), a["enabled"].get<bool>()));
  });
  return answer.get();
}

}  // namespace vl::shell
