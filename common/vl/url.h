#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vl/result.h"

namespace vl {

// An absolute URL as browsers parse it (the WHATWG URL Standard, without a
// base URL). Components are stored in their serialised, percent-encoded form.
struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  std::optional<std::string> host;    // serialised host; absent for "mailto:x" and the like
  std::optional<std::uint16_t> port;  // absent when none or the scheme's default
  std::vector<std::string> path;      // segments of a hierarchical path
  bool opaque_path = false;
  std::string opaque;  // the path of "mailto:x"-style URLs
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool special() const;
  std::string pathname() const;
  std::string href() const;
};

// Parses text as an absolute URL. The error text names the reason, for
// example "relative URL without a base" or "invalid port number".
Result<Url> parse_url(std::string_view input);

}  // namespace vl
