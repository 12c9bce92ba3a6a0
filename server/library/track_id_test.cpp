/*
 * Checks the track-ID grammar at its edges: lengths just inside and outside a limit, letter case,
 * unknown prefixes and stray bytes at the end.
 */
#include "library/track_id.h"

#include <gtest/gtest.h>

#include <string>

namespace vs {
namespace {

TEST(TrackId, Grammar) {
  // Lengths count what follows the colon: "yt:" needs exactly 11, so 10 and 12 characters fail.
  // The last case passes its length, 5, to keep the zero byte in the string; without it the ID
  // would be a well-formed "dz:1".
  const std::pair<std::string, bool> cases[] = {
      {"vl:0123456789abcdef01234567", true},
      {"vl:0123456789ABCDEF01234567", false},
      {"vl:0123456789abcdef0123456", false},
      {"yt:abcdefghij", false},
      {"yt:abcdefgh-_9x", false},
      {"yt:abcdefgh-_A", true},
      {"ytm:abcdefgh-_A", true},
      {"ref:12", true},
      {"ref:123", false},
      {"sp:a_b", false},
      {"sp:" + std::string(32, 'Z'), true},
      {"sp:" + std::string(33, 'Z'), false},
      {"ia:" + std::string(80, '.'), true},
      {"ia:" + std::string(81, 'a'), false},
      {"local:" + std::string(36, '-'), true},
      {"local:" + std::string(36, 'A'), false},
      {"dz:123", true},
      {"dz:" + std::string(14, '9'), true},
      {"dz:" + std::string(15, '9'), false},
      {"wc:1", true},
      {"au:x", true},
      {"jm:7", true},
      {"bc:a-b", true},
      {"vk:a_b", true},
      {"sc:", false},
      {"dz:123\n", false},
      {"DZ:123", false},
      {"xx:1", false},
      {"", false},
      {std::string("dz:1\0", 5), false},
  };
  for (const auto& [id, want] : cases) EXPECT_EQ(track_id_ok(id), want) << id;
}

}  // namespace
}  // namespace vs
