/*
 * Turns absolute URL text into a Url and joins a Url back into text. parse_url cleans the input,
 * then moves one index through scheme, authority, path, query and fragment in that order,
 * percent-encoding components as it stores them, so pathname and href only concatenate. The
 * authority's host goes through parse_host, which picks IPv6, opaque, IPv4 or domain treatment and
 * may rewrite the host. The first failing part ends the parse with its error, so no half-filled
 * Url is returned.
 */
#include "vl/url.h"

#include <arpa/inet.h>
#include <idn2.h>

#include <array>
#include <cstdlib>

#include "vl/ascii.h"
#include "vl/form.h"
#include "vl/hex.h"

namespace vl {
namespace {

bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex(unsigned char c) { return hex_value(char(c)) >= 0; }

int default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return -1;
}

bool special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// The sets of bytes to encode grow by nesting: special_query and path both extend query, and
// userinfo extends path. The c0 set adds nothing to the bytes that are encoded everywhere.
enum class Set { c0, fragment, query, special_query, path, userinfo };

bool in_set(unsigned char c, Set set) {
  // These bytes are encoded in every set, so a non-ASCII character is written byte by byte. "%"
  // belongs to no set, which leaves escapes already in the input as they are instead of encoding
  // them twice.
  if (c < 0x20 || c >= 0x7f) return true;
  switch (set) {
    case Set::c0:
      return false;
    case Set::fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case Set::query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case Set::special_query:
      return in_set(c, Set::query) || c == '\'';
    case Set::path:
      return in_set(c, Set::query) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    case Set::userinfo:
      return in_set(c, Set::path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= ']') || c == '|';
  }
  return false;
}

void encode_into(std::string& out, std::string_view s, Set set) {
  static const char* digits = "0123456789ABCDEF";
  for (unsigned char c : s) {
    if (in_set(c, set)) {
      // The high four bits come first, so byte 0xD0 becomes "%D0".
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    } else {
      out += char(c);
    }
  }
}

bool single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
bool double_dot(std::string_view s) {
  // The longest spelling, "%2e%2e", has six bytes, so longer segments are turned away before the
  // copy is made.
  if (s.size() < 2 || s.size() > 6) return false;
  std::string l;
  for (char c : s) l += ascii_lower(c);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// IPv4 number forms: decimal, 0x hexadecimal, leading-zero octal.
std::optional<std::uint64_t> ipv4_number(std::string_view s, bool& ok) {
  ok = true;
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  // Only a bare "0x" gets here with nothing left, and it counts as zero.
  if (s.empty()) return 0;
  std::uint64_t v = 0;
  for (unsigned char c : s) {
    int d;
    if (radix == 16 && is_hex(c))
      d = hex_value(c);
    else if (radix == 10 && is_digit(c))
      d = c - '0';
    else if (radix == 8 && c >= '0' && c <= '7')
      d = c - '0';
    else
      return std::nullopt;
    v = v * radix + d;
    // The cap has 40 bits, so the next multiplication by 16 cannot overflow, and it is still above
    // the largest limit parse_ipv4 allows, 2^32.
    if (v > 0xffffffffffULL) v = 0xffffffffffULL;  // saturate; anything this large fails later
  }
  return v;
}

// The result has at least one part, since empty text gives one empty part; callers rely on this
// when they use back(). Empty parts between separators are kept. The views point into s and must
// not outlive it.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    auto pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

// Decides whether a host is an IPv4 address or a name by its last label, ignoring one trailing
// dot.
bool ends_in_number(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  auto last = parts.back();
  if (!last.empty()) {
    // Digits alone are enough, even when they are no valid number: "1.09" has a bad octal part,
    // yet it goes to parse_ipv4 and fails there instead of passing as a domain name.
    bool all_digits = true;
    for (unsigned char c : last) all_digits &= is_digit(c);
    if (all_digits) return true;
  }
  bool ok;
  return ipv4_number(last, ok).has_value();
}

Result<std::string> parse_ipv4(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail("invalid IPv4 address");
  std::vector<std::uint64_t> numbers;
  for (auto p : parts) {
    bool ok;
    auto n = ipv4_number(p, ok);
    if (!n) return fail("invalid IPv4 address");
    numbers.push_back(*n);
  }
  // Each number before the last stands for exactly one byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return fail("invalid IPv4 address");
  // The last number fills all the bytes that remain: with four parts it must be below 2^8, with
  // two below 2^24, and alone below 2^32.
  std::uint64_t limit = 1ULL << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return fail("invalid IPv4 address");
  std::uint64_t ip = numbers.back();
  // The leading numbers are placed from the top byte down. "0x7f.1" starts at 1 and adds 127 <<
  // 24, which gives 127.0.0.1.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ip += numbers[i] << (8 * (3 - i));
  return std::to_string((ip >> 24) & 255) + "." + std::to_string((ip >> 16) & 255) + "." +
         std::to_string((ip >> 8) & 255) + "." + std::to_string(ip & 255);
}

Result<std::string> parse_ipv6(std::string_view inner) {
  // inet_pton needs a terminated string, which a view into the middle of the URL is not.
  std::string text(inner);
  std::array<unsigned char, 16> bytes{};
  if (inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1) return fail("invalid IPv6 address");
  std::array<unsigned, 8> pieces{};
  // The address bytes are in network order, so the first of each pair is the high one.
  for (int i = 0; i < 8; ++i) pieces[i] = (bytes[2 * i] << 8) | bytes[2 * i + 1];
  // Compress the first longest run of two or more zero pieces.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    // With best_len starting at 1 a single zero piece never qualifies, and the strict comparison
    // lets the earlier of two equal runs win. In 1:0:0:2:0:0:0:3 the run of two at index 1 gives
    // way to the run of three at index 4.
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  char buf[8];
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      // The piece before the run has already written its own colon, so one more completes the
      // "::"; a run at the start has no such piece and writes both.
      out += (i == 0) ? "::" : ":";
      // The loop's own increment takes the last step past the run.
      i += best_len - 1;
      continue;
    }
    snprintf(buf, sizeof buf, "%x", pieces[i]);
    out += buf;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

bool forbidden_host(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' || c == ':' || c == '<' ||
         c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' || c == '|';
}
// Domains refuse more than opaque hosts do: the remaining control characters, DEL and any "%" left
// after decoding.
bool forbidden_domain(unsigned char c) { return forbidden_host(c) || (c > 0 && c <= 0x1f) || c == '%' || c == 0x7f; }

// Only special schemes get decoding, lower-casing and IPv4 handling; brackets mean IPv6 for every
// scheme.
Result<std::string> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']') return fail("invalid IPv6 address");
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  // Hosts of other schemes keep their case and their escapes, and digits in them are not read as
  // an address.
  if (!special) {
    for (unsigned char c : input)
      if (c != '%' && forbidden_host(c)) return fail("invalid domain character");
    std::string out;
    encode_into(out, input, Set::c0);
    return out;
  }
  std::string domain = percent_decode(input);
  bool ascii = true;
  for (unsigned char c : domain) ascii &= c < 0x80;
  std::string ascii_domain;
  bool punycode_label = false;
  for (auto label : split(domain, '.'))
    if (label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' && label.substr(2, 2) == "--")
      punycode_label = true;
  // Plain ASCII names skip libidn2 and are just lower-cased. A label beginning with "xn--" sends
  // the whole name through the library even when all of it is ASCII.
  if (ascii && !punycode_label) {
    for (char c : domain) ascii_domain += ascii_lower(c);
  } else {
    char* out = nullptr;
    int rc = idn2_to_ascii_8z(domain.c_str(), &out, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    if (rc != IDN2_OK) {
      // Transitional processing, which maps a few characters such as "ß" differently, is tried
      // only when the nontransitional form is refused.
      rc = idn2_to_ascii_8z(domain.c_str(), &out, IDN2_NFC_INPUT | IDN2_TRANSITIONAL);
      if (rc != IDN2_OK) return fail("invalid international domain name");
    }
    // The library allocated this buffer, so it is copied before being released.
    ascii_domain = out;
    idn2_free(out);
    for (char& c : ascii_domain) c = ascii_lower(c);
  }
  if (ascii_domain.empty()) return fail("empty host");
  // The check runs on the final name, after decoding and conversion, so a forbidden character that
  // either step brings out is still refused.
  for (unsigned char c : ascii_domain)
    if (forbidden_domain(c)) return fail("invalid domain character");
  if (ends_in_number(ascii_domain)) return parse_ipv4(ascii_domain);
  return ascii_domain;
}

// At the root there is nothing to remove, so surplus ".." segments have no effect: "/../x" becomes
// "/x".
void shorten(Url& url) {
  if (!url.path.empty()) url.path.pop_back();
}

}  // namespace

bool Url::special() const { return special_scheme(scheme); }

std::string Url::pathname() const {
  if (opaque_path) return opaque;
  std::string out;
  // Each segment brings its own slash, so one empty segment gives "/" and an empty list gives an
  // empty path.
  for (const auto& seg : path) {
    out += '/';
    out += seg;
  }
  return out;
}

std::string Url::href() const {
  std::string out = scheme + ":";
  // A host that is present but empty still writes "//"; only an absent host leaves it out.
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
    // Without this, a path such as "//b" after "a:" would read back as host "b". Written as
    // "a:/.//b" it parses to the same two segments again, because the dot segment is dropped.
    out += "/.";
  }
  out += pathname();
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

Result<Url> parse_url(std::string_view raw) {
  // Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  // The authority and path views taken below point into this string, so it must not change once it
  // has been filled.
  std::string input;
  input.reserve(raw.size());
  for (char c : raw)
    if (c != '\t' && c != '\n' && c != '\r') input += c;

  Url url;
  std::size_t i = 0;
  const std::size_t n = input.size();
  if (n == 0 || !is_alpha(input[0])) return fail("relative URL without a base");
  while (i < n && (is_alpha(input[i]) || is_digit(input[i]) || input[i] == '+' || input[i] == '-' || input[i] == '.'))
    url.scheme += ascii_lower(input[i++]);
  if (i >= n || input[i] != ':') return fail("relative URL without a base");
  ++i;
  // This depends on the complete scheme, and so does is_slash: a backslash separates only in
  // special URLs.
  const bool special = url.special();
  auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };

  bool has_authority = false;
  if (special) {
    while (i < n && is_slash(input[i])) ++i;
    has_authority = true;
  } else if (i + 1 < n && input[i] == '/' && input[i + 1] == '/') {
    i += 2;
    has_authority = true;
  }

  if (has_authority) {
    std::size_t end = i;
    while (end < n && !is_slash(input[end]) && input[end] != '?' && input[end] != '#') ++end;
    std::string_view authority(input.data() + i, end - i);
    // The last "@" ends the user information, while the first ":" inside it starts the password.
    // "a@b:c@h" gives user "a%40b", password "c" and host "h".
    auto at = authority.rfind('@');
    if (at != std::string_view::npos) {
      auto userinfo = authority.substr(0, at);
      auto colon = userinfo.find(':');
      encode_into(url.username, userinfo.substr(0, colon), Set::userinfo);
      if (colon != std::string_view::npos) encode_into(url.password, userinfo.substr(colon + 1), Set::userinfo);
      authority.remove_prefix(at + 1);
      if (authority.empty()) return fail("empty host");
    }
    // Split host and port at the last ":" outside brackets.
    std::size_t colon = std::string_view::npos;
    bool bracket = false;
    for (std::size_t k = 0; k < authority.size(); ++k) {
      if (authority[k] == '[')
        bracket = true;
      else if (authority[k] == ']')
        bracket = false;
      else if (authority[k] == ':' && !bracket) {
        colon = k;
        break;
      }
    }
    auto host_text = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
      auto port_text = authority.substr(colon + 1);
      // A colon with nothing after it is accepted and leaves the port absent.
      if (!port_text.empty()) {
        std::uint32_t port = 0;
        for (unsigned char c : port_text) {
          if (!is_digit(c)) return fail("invalid port number");
          port = port * 10 + (c - '0');
          // Testing after every digit keeps the sum far below the 32-bit limit, however long the
          // text is.
          if (port > 65535) return fail("invalid port number");
        }
        if (int(port) != default_port(url.scheme)) url.port = std::uint16_t(port);
      }
    }
    if (host_text.empty()) {
      if (special && url.scheme != "file") return fail("empty host");
      // An empty host is possible for "file" and for other schemes that are not special, but not
      // together with a user, password or port.
      if (!url.username.empty() || !url.password.empty() || url.port) return fail("empty host");
      url.host = "";
    } else {
      auto host = parse_host(host_text, special);
      if (!host) return std::unexpected(host.error());
      url.host = *host;
      if (url.scheme == "file" && *url.host == "localhost") url.host = "";
    }
    i = end;
  }

  if (!special && !has_authority && (i >= n || input[i] != '/')) {
    // Opaque path: "mailto:a@b", "data:...".
    url.opaque_path = true;
    std::size_t end = i;
    while (end < n && input[end] != '?' && input[end] != '#') ++end;
    encode_into(url.opaque, std::string_view(input).substr(i, end - i), Set::c0);
    i = end;
  } else {
    std::size_t end = i;
    while (end < n && input[end] != '?' && input[end] != '#') ++end;
    std::string_view rest(input.data() + i, end - i);
    if (special || !rest.empty()) {
      // A special URL's path always begins with a slash; skip the leading one.
      if (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
      std::size_t start = 0;
      // The index runs one past the text so that its end closes the last segment like a slash
      // would. "///" loses its first slash here and yields three empty segments, which print as
      // "///" again.
      for (std::size_t k = 0; k <= rest.size(); ++k) {
        bool at_end = k == rest.size();
        if (!at_end && !is_slash(rest[k])) continue;
        std::string buffer;
        // Encoding first does not disturb the dot tests, because "." and "%" pass through it
        // unchanged.
        encode_into(buffer, rest.substr(start, k - start), Set::path);
        if (double_dot(buffer)) {
          shorten(url);
          // A dot segment at the end leaves an empty one behind to keep the trailing slash:
          // "/a/.." becomes "/" and "/a/." becomes "/a/".
          if (at_end) url.path.emplace_back();
        } else if (single_dot(buffer)) {
          if (at_end) url.path.emplace_back();
        } else {
          url.path.push_back(std::move(buffer));
        }
        start = k + 1;
      }
    }
    i = end;
  }

  if (i < n && input[i] == '?') {
    std::size_t end = input.find('#', i + 1);
    if (end == std::string::npos) end = n;
    // The query is created before it is filled, so a bare "?" gives an empty query and not an
    // absent one, and href writes the "?" back.
    url.query.emplace();
    encode_into(*url.query, std::string_view(input).substr(i + 1, end - i - 1),
                special ? Set::special_query : Set::query);
    i = end;
  }
  if (i < n && input[i] == '#') {
    url.fragment.emplace();
    // The fragment takes all that is left, including any further "#".
    encode_into(*url.fragment, std::string_view(input).substr(i + 1), Set::fragment);
  }
  return url;
}

}  // namespace vl
