#include "relay/frame_mask.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

std::vector<std::uint32_t> masks(std::size_t n) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t m[4];
    EXPECT_TRUE(vl::relay::new_frame_mask(m));
    std::uint32_t v;
    std::memcpy(&v, m, 4);
    out.push_back(v);
  }
  return out;
}

// Masks taken a batch at a time must still never repeat a batch, neither
// across refills of one thread's pool nor between threads. Among 32-bit random
// values a repeat within 10,000 has a chance of about one in a hundred; more
// than a few would mean a pool handed out twice or threads sharing a seed.
TEST(FrameMask, MasksDoNotRepeatAcrossRefillsOrThreads) {
  std::vector<std::uint32_t> here, there;
  std::thread other([&] { there = masks(5000); });
  here = masks(5000);
  other.join();
  std::set<std::uint32_t> distinct(here.begin(), here.end());
  distinct.insert(there.begin(), there.end());
  EXPECT_GE(distinct.size(), 9995u);
}

}  // namespace
