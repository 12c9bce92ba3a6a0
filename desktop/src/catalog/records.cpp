/*
 * Looks values up in JSON documents without failing on absent or mistyped parts, and writes record
 * lists as text. Lookups return references, either into the caller's document or to one shared
 * null, so they can be chained without checks, but a result must not outlive its document.
 */
#include "catalog/records.h"

#include <charconv>

namespace vl::catalog {
namespace {

const nlohmann::json& null_value() {
  static const nlohmann::json kNull;
  return kNull;
}

}  // namespace

const nlohmann::json& member(const nlohmann::json& v, std::string_view name) {
  if (!v.is_object()) return null_value();
  auto it = v.find(name);
  return it == v.end() ? null_value() : *it;
}

const nlohmann::json& at_pointer(const nlohmann::json& v, std::string_view pointer) {
  const nlohmann::json* at = &v;
  while (!pointer.empty()) {
    pointer.remove_prefix(1);  // the "/" before each step
    // Without a further "/" the step is all that remains: "/albums/0/id" gives "albums", "0" and
    // "id". Escapes such as "~1" are not decoded, so a name containing "/" cannot be reached.
    std::string_view step = pointer.substr(0, pointer.find('/'));
    pointer.remove_prefix(step.size());
    if (at->is_array()) {
      std::size_t index = 0;
      // An unsigned parse takes no sign, so "-1" fails here, as do an empty step and an overflow.
      // The end check refuses "1x", and the leading zero check refuses "01".
      auto [end, ec] = std::from_chars(step.data(), step.data() + step.size(), index);
      bool leading_zero = step.size() > 1 && step[0] == '0';
      if (ec != std::errc() || end != step.data() + step.size() || leading_zero || index >= at->size())
        return null_value();
      at = &(*at)[index];
    } else if (at->is_object()) {
      auto it = at->find(step);
      if (it == at->end()) return null_value();
      at = &*it;
    } else {
      return null_value();
    }
  }
  return *at;
}

std::optional<std::uint64_t> unsigned_integer(const nlohmann::json& v) {
  // The reader gives "-0" and negative numbers the signed kind, and numbers
  // with a fraction or exponent the floating kind.
  if (!v.is_number_unsigned()) return std::nullopt;
  return v.get<std::uint64_t>();
}

std::optional<std::string> as_text(const nlohmann::json& v) {
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  // An empty from would match at every position without moving on, and the loop would not end.
  if (from.empty()) return s;
  std::string out;
  std::size_t at = 0;
  for (std::size_t hit; (hit = s.find(from, at)) != std::string::npos; at = hit + from.size()) {
    out.append(s, at, hit - at);
    out.append(to);
  }
  out.append(s, at);
  return out;
}

std::string write_list(const std::vector<nlohmann::json>& records) {
  std::string out = "[";
  for (const auto& r : records) {
    if (out.size() > 1) out += ',';
    // Invalid UTF-8 becomes the replacement character; the default handler would throw and lose
    // the whole list.
    out += r.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  out += ']';
  return out;
}

}  // namespace vl::catalog
