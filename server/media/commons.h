#pragma once
// The Commons lookup's track records.
#include <string>

namespace vs::tracks {

struct CommonsTrack {
  std::string Album;
  std::string Artist;
  std::string ID;
  std::string Title;
  std::string stream;
};

}  // namespace vs::tracks
