#pragma once

namespace vl::platform {

// The host object of the embedded pages (main world, top frame only).
extern const char* const kHostScript;
// Its other half, in an isolated world that alone reaches the native channel.
extern const char* const kBridgeScript;
// Names shared by the two halves and the native side.
inline constexpr const char* kBridgeWorld = "vellomar-bridge";
inline constexpr const char* kBridgeHandler = "vellomar";

}  // namespace vl::platform
