#include "http/target.h"

namespace vs {

namespace {
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

bool Query::has(std::string_view key) const {
  for (const auto& [k, v] : pairs)
    if (k == key) return true;
  return false;
}

std::string Query::get(std::string_view key) const {
  for (const auto& [k, v] : pairs)
    if (k == key) return v;
  return {};
}

bool unescape(std::string_view in, std::string& out, bool plus_as_space) {
  out.clear();
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      if (i + 2 >= in.size()) return false;
      int hi = hex_digit(in[i + 1]);
      int lo = hex_digit(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out += char(hi << 4 | lo);
      i += 2;
    } else if (c == '+' && plus_as_space) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return true;
}

Query parse_query(std::string_view raw) {
  Query q;
  while (!raw.empty()) {
    auto amp = raw.find('&');
    std::string_view part = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
    if (part.find(';') != std::string_view::npos) continue;
    if (part.empty()) continue;
    auto eq = part.find('=');
    std::string key, value;
    if (!unescape(part.substr(0, eq), key, true)) continue;
    if (eq != std::string_view::npos && !unescape(part.substr(eq + 1), value, true)) continue;
    q.pairs.emplace_back(std::move(key), std::move(value));
  }
  return q;
}

bool parse_target(std::string_view target, Target& out) {
  // An absolute-form target names the path after its authority.
  if (!target.empty() && target.front() != '/' && target != "*") {
    auto scheme = target.find("://");
    if (scheme == std::string_view::npos) return false;
    auto slash = target.find('/', scheme + 3);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  auto hash = target.find('#');
  if (hash != std::string_view::npos) target = target.substr(0, hash);
  auto qm = target.find('?');
  out.raw_path = std::string(target.substr(0, qm));
  out.raw_query = qm == std::string_view::npos ? std::string() : std::string(target.substr(qm + 1));
  if (!unescape(out.raw_path, out.path, false)) return false;
  out.query = parse_query(out.raw_query);
  return true;
}

}  // namespace vs
