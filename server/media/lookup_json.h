#pragma once
// Reading the lookups' JSON answers: records are matched by field name in any
// letter case, as the services' answers are read.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vs::tracks {

using json = nlohmann::json;

// The member for a record field: the exact name, else one in another case.
const json* member(const json& obj, std::string_view name);

// Field readers: a missing member or null leaves the zero value; another
// type fails the whole decoding.
bool read(const json& obj, std::string_view name, std::string& out);
bool read(const json& obj, std::string_view name, double& out);

// The parsed text; nothing when it is not JSON or nests or holds more than an
// outside answer may (vl/json_reader.h), so the walks over it stay bounded.
std::optional<json> parse(std::string_view text);

}  // namespace vs::tracks
