#pragma once
#include <cstdint>
#include <string_view>

namespace vl {

// SipHash-1-3 with an all-zero key: a stable 64-bit name for a text, not a secret.
std::uint64_t siphash13(std::string_view data);

}  // namespace vl
