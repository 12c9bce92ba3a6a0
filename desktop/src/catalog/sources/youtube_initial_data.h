#pragma once
// The initial-data document of a YouTube results page: the one JSON value
// after the first "var ytInitialData = ", the rest of the page unread. Kept
// apart from the source (and within C++20) so that the fuzz target builds it.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

namespace vl::catalog {

inline constexpr std::string_view kYouTubeDataMarker = "var ytInitialData = ";

struct InitialData {
  enum class Status { found, no_marker, no_data, broken };
  Status status = Status::no_marker;
  nlohmann::json value;    // when found
  std::size_t values = 0;  // read, whether found or broken
};

// page is already UTF-8.
InitialData find_initial_data(std::string_view page);

}  // namespace vl::catalog
