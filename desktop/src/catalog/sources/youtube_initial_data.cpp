/*
 * Finds the marker in a page, skips JSON whitespace and reads a single value from there, reporting
 * each way this can fail as its own status.
 */
#include "catalog/sources/youtube_initial_data.h"

#include "vl/json_reader.h"

namespace vl::catalog {
namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

InitialData find_initial_data(std::string_view page) {
  InitialData out;
  auto at = page.find(kYouTubeDataMarker);
  // The status starts as no_marker, so the untouched result is already right.
  if (at == std::string_view::npos) return out;
  std::string_view rest = page.substr(at + kYouTubeDataMarker.size());
  std::size_t first = 0;
  while (first < rest.size() && is_json_space(rest[first])) ++first;
  if (first == rest.size()) {
    out.status = InitialData::Status::no_data;
    return out;
  }
  // The count goes out through the pointer, so it is available even when no value is returned.
  auto value = read_json_prefix(rest.substr(first), &out.values);
  if (!value) {
    out.status = InitialData::Status::broken;
    return out;
  }
  out.status = InitialData::Status::found;
  out.value = std::move(*value);
  return out;
}

}  // namespace vl::catalog
