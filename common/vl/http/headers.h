#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vl/ascii.h"

namespace vl::http {

// Header fields in the order they were sent or are to be sent.
using Headers = std::vector<std::pair<std::string, std::string>>;

using vl::iequals;

// First value of a header, matched without regard to case; empty when absent.
std::string_view find_header(const Headers& headers, std::string_view name);

}  // namespace vl::http
