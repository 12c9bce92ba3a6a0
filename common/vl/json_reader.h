#pragma once
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace vl {

// Arrays and objects nested deeper than this make a document unreadable, so
// that outside answers cannot exhaust a worker's stack in later walks.
inline constexpr std::size_t kMaxJsonDepth = 128;
// Values (containers, members and items alike) a document may hold: a real
// answer has some tens of thousands; a document costs tens of times its text,
// so the count bounds what reading one may take.
inline constexpr std::size_t kMaxJsonValues = 200'000;

// Reads text that holds exactly one JSON value, white space aside; nothing
// when it does not, when it nests deeper than kMaxJsonDepth or holds more than kMaxJsonValues values, or when it
// starts with a byte-order mark (that is not white space). With `values`,
// the count of values read is put there, a refused document's too: what a
// reading cost in memory goes with that count rather than with the text.
std::optional<nlohmann::json> read_json(std::string_view text, std::size_t* values = nullptr);

// Reads the one JSON value at the start of text, white space before it
// skipped, and looks no further: whatever follows the value's end is left
// unread. Nothing when text holds only white space or the value is broken or
// too deep. `values` as for read_json.
std::optional<nlohmann::json> read_json_prefix(std::string_view text, std::size_t* values = nullptr);

}  // namespace vl
