/*
 * Checks, from the version and headers alone, that a request's transfer codings leave no doubt
 * where its body ends and that its host is well formed. check_framing judges the codings first and
 * the host after, so a request with faults in both gets the result for its codings.
 */
#include "vl/http/framing.h"

#include <string_view>
#include <vector>

namespace vl::http {
namespace {

bool token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The codings of every Transfer-Encoding field, in order; false when a list
// element is not a bare token (parameters are not accepted either).
bool transfer_codings(const Headers& headers, std::vector<std::string_view>& out) {
  for (const auto& [k, v] : headers) {
    if (!iequals(k, "Transfer-Encoding")) continue;
    std::string_view rest = v;
    while (true) {
      auto comma = rest.find(',');
      std::string_view item = rest.substr(0, comma);
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
      // Refuses an empty value and stray commas such as "gzip,,chunked", so a field that passes
      // has added at least one coding.
      if (item.empty()) return false;
      for (char c : item)
        if (!token_char(c)) return false;
      out.push_back(item);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return true;
}

// True for an empty string too, which lets "host:" through with no port number.
bool digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// uri-host [":" port]: an IP literal in brackets, or a name of unreserved
// characters, sub-delimiters and percent escapes.
bool host_ok(std::string_view h) {
  if (h.empty()) return true;
  if (h.front() == '[') {
    auto close = h.find(']');
    // A bracket closing at index 1 would be the empty literal "[]".
    if (close == std::string_view::npos || close < 2) return false;
    for (char c : h.substr(1, close - 1))
      if (!hex_digit(c) && c != ':' && c != '.') return false;
    std::string_view after = h.substr(close + 1);
    return after.empty() || (after.front() == ':' && digits(after.substr(1)));
  }
  std::string_view host = h;
  // Split at the last colon; an earlier one stays in the name and is refused below, as in
  // "a:b:80".
  if (auto colon = h.rfind(':'); colon != std::string_view::npos) {
    host = h.substr(0, colon);
    if (host.empty() || !digits(h.substr(colon + 1))) return false;
  }
  for (std::size_t i = 0; i < host.size(); ++i) {
    char c = host[i];
    if (alnum(c) || std::string_view("-._~!$&'()*+,;=").find(c) != std::string_view::npos) continue;
    // i + 2 must still be inside the name, so a cut-off "%4" at the end is refused.
    if (c == '%' && i + 2 < host.size() && hex_digit(host[i + 1]) && hex_digit(host[i + 2])) {
      i += 2;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace

Framing check_framing(unsigned version, const Headers& headers) {
  bool coded = false;
  for (const auto& h : headers) coded = coded || iequals(h.first, "Transfer-Encoding");
  if (coded) {
    std::vector<std::string_view> codings;
    // back() needs a non-empty list: coded means at least one field, and each that passed added an
    // entry.
    if (version < 11 || !transfer_codings(headers, codings) || !iequals(codings.back(), "chunked")) return Framing::bad;
    for (std::size_t i = 0; i + 1 < codings.size(); ++i)
      if (iequals(codings[i], "chunked")) return Framing::bad;
    // "gzip, chunked" is framed clearly but names a coding besides chunked; "chunked" alone goes
    // on to the host check.
    if (codings.size() > 1) return Framing::unknown_coding;
  }
  if (version >= 11) {
    int hosts = 0;
    std::string_view host;
    for (const auto& [k, v] : headers) {
      if (!iequals(k, "Host")) continue;
      ++hosts;
      host = v;
    }
    if (hosts != 1 || !host_ok(host)) return Framing::bad;
  }
  return Framing::ok;
}

}  // namespace vl::http
