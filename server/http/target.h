#pragma once
// Decoding of request targets: the path and the query pairs.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vs {

// Decoded query pairs in the order sent; the first value of a key counts.
struct Query {
  std::vector<std::pair<std::string, std::string>> pairs;
  bool has(std::string_view key) const;
  std::string get(std::string_view key) const;  // empty when absent
};

struct Target {
  std::string path;       // percent-decoded
  std::string raw_path;   // as sent
  std::string raw_query;  // after "?", as sent
  Query query;
};

// Splits and decodes a request target; false when its escapes are broken.
bool parse_target(std::string_view target, Target& out);
// Query text as a list of decoded pairs: "+" is a space, pairs with a broken
// escape or a ";" are dropped.
Query parse_query(std::string_view raw);

}  // namespace vs
