// libFuzzer target: the track-ID grammar against a plain reading of it. The
// first byte also picks a prefix for the rest, so that well-formed IDs and
// near misses come up often.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "library/track_id.h"

namespace {

// d: digits; h: lower-case hex; u: lower-case hex and "-"; w: letters, digits,
// "_" and "-"; a: letters and digits; i: letters, digits, ".", "_" and "-".
struct Kind {
  std::string_view prefix;
  char chars;
  std::size_t min, max;
};

constexpr Kind kKinds[] = {
    {"local:", 'u', 36, 36}, {"vl:", 'h', 24, 24}, {"wc:", 'd', 1, 14},   {"dz:", 'd', 1, 14},
    {"ref:", 'd', 1, 2},     {"yt:", 'w', 11, 11}, {"ytm:", 'w', 11, 11}, {"sc:", 'w', 1, 32},
    {"am:", 'd', 1, 14},     {"au:", 'w', 1, 32},  {"ia:", 'i', 1, 80},   {"jm:", 'd', 1, 14},
    {"sp:", 'a', 1, 32},     {"ym:", 'd', 1, 14},  {"vk:", 'w', 1, 32},   {"bc:", 'w', 1, 32},
};

bool in_class(char c, char chars) {
  bool digit = c >= '0' && c <= '9';
  bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  switch (chars) {
    case 'd':
      return digit;
    case 'h':
      return digit || (c >= 'a' && c <= 'f');
    case 'u':
      return digit || (c >= 'a' && c <= 'f') || c == '-';
    case 'w':
      return digit || letter || c == '_' || c == '-';
    case 'a':
      return digit || letter;
    case 'i':
      return digit || letter || c == '.' || c == '_' || c == '-';
  }
  return false;
}

bool reference(std::string_view id) {
  for (const Kind& k : kKinds) {
    if (!id.starts_with(k.prefix)) continue;
    std::string_view rest = id.substr(k.prefix.size());
    if (rest.size() < k.min || rest.size() > k.max) continue;
    bool ok = true;
    for (char c : rest) ok = ok && in_class(c, k.chars);
    if (ok) return true;
  }
  return false;
}

void check(std::string_view id) {
  if (vs::track_id_ok(id) != reference(id)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  check(raw);
  if (size > 0) {
    std::string id(kKinds[data[0] % std::size(kKinds)].prefix);
    id += raw.substr(1);
    check(id);
  }
  return 0;
}
