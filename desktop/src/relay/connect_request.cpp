/*
 * Splits a request line into fields and accepts it only if each one fits; the host comes back as a
 * view into the caller's line, so it lives no longer than that line. The host's characters are
 * checked before it is compared with the domains.
 */
#include "relay/connect_request.h"

#include "vl/domain.h"

namespace vl::relay {
namespace {

constexpr std::string_view kMethod = "CONNECT";
constexpr std::string_view kPort = ":443";

// The vertical tab is deliberately not among them.
constexpr bool separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

constexpr bool label_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// The next field of line from pos on; empty when none is left.
std::string_view next_field(std::string_view line, std::size_t& pos) {
  while (pos < line.size() && separator(line[pos])) ++pos;
  // Separators are skipped first, so doubled ones make no empty field, and an empty result means
  // the line is used up.
  std::size_t start = pos;
  while (pos < line.size() && !separator(line[pos])) ++pos;
  return line.substr(start, pos - start);
}

}  // namespace

// Counts the bytes of the current label. ".a" and "a..b" fail at a dot with nothing before it,
// "a." and empty text at the final test.
bool host_labels_valid(std::string_view host) {
  std::size_t label = 0;
  for (char c : host) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
    } else if (label_byte(c)) {
      ++label;
    } else {
      return false;
    }
  }
  return label > 0;
}

bool domain_list_matches(std::string_view host, std::span<const std::string_view> domains) {
  for (std::string_view d : domains)
    if (host_in_domain(host, d)) return true;
  return false;
}

std::optional<std::string_view> parse_connect_request(std::string_view line,
                                                      std::span<const std::string_view> domains) {
  std::size_t pos = 0;
  std::string_view method = next_field(line, pos);
  std::string_view target = next_field(line, pos);
  std::string_view version = next_field(line, pos);
  // A line with too few fields yields empty ones, which fail these comparisons; a fourth field is
  // refused too.
  if (method != kMethod || !next_field(line, pos).empty()) return std::nullopt;
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return std::nullopt;
  if (target.size() < kPort.size() || !target.ends_with(kPort)) return std::nullopt;
  std::string_view host = target.substr(0, target.size() - kPort.size());
  if (host.size() > kMaxHostBytes || !host_labels_valid(host) || !domain_list_matches(host, domains))
    return std::nullopt;
  return host;
}

}  // namespace vl::relay
