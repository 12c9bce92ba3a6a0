#pragma once
// Dates as HTTP writes them (Date, Last-Modified) and reads them (If-Modified-Since and the like).
#include <cstdint>
#include <string>
#include <string_view>

namespace vl::http {

// IMF-fixdate of a Unix time, as in Date and Last-Modified.
std::string http_date(std::int64_t unix_seconds);
// Parses the three date forms HTTP allows; false when none matches.
bool parse_http_date(std::string_view text, std::int64_t& unix_seconds);

}  // namespace vl::http
