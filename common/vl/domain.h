#pragma once
#include <string_view>

namespace vl {

// Whether host is domain itself or a name under it ("a.b.example.com" under
// "example.com"), compared byte for byte: callers fold case first where it
// does not count. An empty domain holds nothing, and an empty label before
// the domain (".example.com") makes no name under it.
bool host_in_domain(std::string_view host, std::string_view domain);

}  // namespace vl
