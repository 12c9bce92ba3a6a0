#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl::catalog {

// Records are JSON objects, so their members are written in ascending byte
// order of the names whatever order a parser set them in: "Album", "Artist",
// "ID", "Title", "art", "duration", "link" for a track; "art", "fans", "name"
// for an artist. A member a source does not set is absent.
using CatalogTrack = nlohmann::json;
using CatalogArtist = nlohmann::json;

// The member of an object; null when it is absent or v is not an object.
const nlohmann::json& member(const nlohmann::json& v, std::string_view name);

// The value at a JSON Pointer made of member names and array indices
// ("/albums/0/id"); null when any step is missing.
const nlohmann::json& at_pointer(const nlohmann::json& v, std::string_view pointer);

// A JSON number written with digits only that fits 64 bits unsigned: no sign,
// fraction or exponent, and not a number written as text.
std::optional<std::uint64_t> unsigned_integer(const nlohmann::json& v);

// The value when it is a JSON string.
std::optional<std::string> as_text(const nlohmann::json& v);

// Every occurrence of from in s, left to right without overlap, replaced by to.
std::string replace_all(std::string s, std::string_view from, std::string_view to);

// The records that parse makes of the elements of an array, in order; an
// element that gives none is skipped without a gap.
template <class Parse>
std::vector<nlohmann::json> collect(const nlohmann::json& items, Parse parse) {
  std::vector<nlohmann::json> out;
  for (const auto& item : items)
    if (auto record = parse(item)) out.push_back(std::move(*record));
  return out;
}

// A list of records as one compact JSON array in UTF-8: no white space, "/"
// not escaped, non-ASCII characters as they are, integers without fraction.
std::string write_list(const std::vector<nlohmann::json>& records);

}  // namespace vl::catalog
