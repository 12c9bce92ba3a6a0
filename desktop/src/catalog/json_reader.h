#pragma once
#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vl {

// Arrays and objects nested deeper than this make a document unreadable, so
// that outside answers cannot exhaust a worker's stack in later walks.
inline constexpr std::size_t kMaxJsonDepth = 128;

// Reads text that holds exactly one JSON value, white space aside; nothing
// when it does not, when it nests deeper than kMaxJsonDepth, or when it
// starts with a byte-order mark (that is not white space).
std::optional<nlohmann::json> read_json(std::string_view text);

}  // namespace vl
