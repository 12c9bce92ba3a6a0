/*
 * Scans the list in order; the returned view borrows from it.
 */
#include "vl/http/headers.h"

namespace vl::http {

std::string_view find_header(const Headers& headers, std::string_view name) {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return {};
}

}  // namespace vl::http
