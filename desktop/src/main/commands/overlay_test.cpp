/*
 * Checks the grid arithmetic of the overlay's placement and the order of window operations in one
 * overlay step. Placement is called directly with logical sizes; the step runs against a fake
 * display that records calls instead of opening windows, so no event loop or monitor is needed.
 */
#include "main/commands/overlay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Overlay, PlacesOnNineSpots) {
  // Row by row, so the index is the position: x steps by (1920 - 340 - 32) / 2 = 774, y by (1080 -
  // 58 - 80) / 2 = 471.
  const std::pair<double, double> want[] = {{16, 16},    {790, 16}, {1564, 16}, {16, 487},  {790, 487},
                                            {1564, 487}, {16, 958}, {790, 958}, {1564, 958}};
  for (int p = 0; p < 9; ++p) {
    auto at = vl::shell::overlay_place({1920, 1080}, 340, 58, std::uint8_t(p));
    EXPECT_EQ(at.x, want[p].first) << p;
    EXPECT_EQ(at.y, want[p].second) << p;
  }
}

TEST(Overlay, ScaledScreensAndPlacesPastTheGrid) {
  // 2560 x 1440 physical pixels at scale 1.5.
  auto scaled = vl::shell::overlay_place({2560 / 1.5, 1440 / 1.5}, 340, 58, 2);
  // The width is 1706.67 logical pixels, so column 2 gives 1706.67 - 340 - 32 + 16 = 1350.67; the
  // fraction needs a tolerance.
  EXPECT_NEAR(scaled.x, 1350.67, 0.005);
  EXPECT_EQ(scaled.y, 16);
  // Column 0, rows 3 and 85: below the screen, nothing clamped.
  auto nine = vl::shell::overlay_place({1920, 1080}, 340, 58, 9);
  EXPECT_EQ(nine.x, 16);
  EXPECT_EQ(nine.y, (1080 - 58 - 80) * 3 * 0.5 + 16);
  auto last = vl::shell::overlay_place({1920, 1080}, 340, 58, 255);
  EXPECT_EQ(last.x, 16);
  EXPECT_EQ(last.y, (1080 - 58 - 80) * 85 * 0.5 + 16);
}

struct FakeDisplay {
  std::vector<std::string> calls;
  std::optional<vl::shell::ScreenSize> monitor = vl::shell::ScreenSize{1920, 1080};
  // The functions hold this pointer, so the fake must outlive every display made from it; they
  // read monitor at call time, which lets a test clear it between steps.
  vl::shell::OverlayDisplay seam() {
    return {
        .destroy = [this] { calls.push_back("destroy"); },
        .primary_monitor = [this] { return monitor; },
        .create = [this](const vl::shell::OverlayPlace& at, double w, double h) -> vl::Result<void> {
          calls.push_back("create " + std::to_string(int(at.x)) + "," + std::to_string(int(at.y)) + " " +
                          std::to_string(int(w)) + "x" + std::to_string(int(h)));
          return {};
        },
    };
  }
};

TEST(Overlay, ReplacesRemovesAndNeedsAMonitor) {
  FakeDisplay d;
  EXPECT_EQ(vl::shell::overlay_step(d.seam(), 340, 58, 2, true), nlohmann::json(nullptr));
  EXPECT_EQ(vl::shell::overlay_step(d.seam(), 340, 58, 2, false), nlohmann::json(nullptr));
  // One destroy opens each step, including the first, when nothing was shown yet.
  EXPECT_EQ(d.calls, (std::vector<std::string>{"destroy", "create 1564,16 340x58", "destroy"}));

  d.calls.clear();
  d.monitor.reset();
  auto r = vl::shell::overlay_step(d.seam(), 340, 58, 2, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "Монитор не найден");
  EXPECT_EQ(d.calls, std::vector<std::string>{"destroy"});  // the old overlay is gone all the same
}

}  // namespace
