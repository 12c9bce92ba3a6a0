/*
 * Splits a request target into path and query, keeping both the raw and the decoded form. The cuts
 * are made on the raw text before decoding, so an escaped "?" or "#" stays part of the path.
 */
#include "http/target.h"

#include "vl/form.h"

namespace vs {

// Tells a key sent with an empty value from one not sent, which get cannot.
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

Query parse_query(std::string_view raw) { return Query{vl::parse_form_strict(raw)}; }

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
  // The raw fields are already written when this fails, so out is then partly filled.
  if (!vl::unescape(out.raw_path, out.path, false)) return false;
  out.query = parse_query(out.raw_query);
  return true;
}

}  // namespace vs
