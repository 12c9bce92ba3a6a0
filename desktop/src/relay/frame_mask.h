#pragma once
// Masks for the tunnel's frames. Each must be unpredictable to whatever sends
// the payload, so they come from the secure generator, but a batch at a time:
// one call to it per frame cost more than masking the frame.
#include <cstdint>

namespace vl::relay {

// Puts a fresh mask into mask; false when the secure generator failed.
bool new_frame_mask(std::uint8_t mask[4]);

}  // namespace vl::relay
