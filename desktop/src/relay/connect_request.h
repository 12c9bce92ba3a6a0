#pragma once
// The one request the relay proxy serves: "CONNECT <host>:443 HTTP/1.1" (or
// 1.0) to a host under one of the relay's domains. Pure and allocation-free,
// so the connections may call it at once from any thread.
#include <optional>
#include <span>
#include <string_view>

namespace vl::relay {

inline constexpr std::size_t kMaxHostBytes = 253;

// The target host of a request line, a view into line exactly as written
// (letter case kept, no port), or nothing for every refusal alike.
std::optional<std::string_view> parse_connect_request(std::string_view line, std::span<const std::string_view> domains);

// Non-empty dot-separated labels of ASCII letters, digits and "-".
bool host_labels_valid(std::string_view host);

// The host is one of the domains or a name under one of them, byte for byte.
bool domain_list_matches(std::string_view host, std::span<const std::string_view> domains);

}  // namespace vl::relay
