#pragma once
// The artwork lookup's answer and the reading of an album page.
#include <optional>
#include <string>
#include <string_view>

namespace vs::tracks {

struct ArtworkAnswer {
  std::string image;
  // Present only when the album page was read.
  std::optional<std::string> motion;
};

// The first animated-cover playlist in the album page's data, or empty.
std::string motion(std::string_view json, std::string_view domain);

// Text of the album page's embedded data script, if there is one.
std::optional<std::string> album_page_data(std::string_view page);

}  // namespace vs::tracks
