/*
 * Finds a member of a JSON object by name and copies it into a typed field, returning false only
 * when the value has another type.
 */
#include "media/lookup_json.h"

#include "vl/ascii.h"
#include "vl/json_reader.h"

namespace vs::tracks {

const json* member(const json& obj, std::string_view name) {
  if (auto it = obj.find(name); it != obj.end()) return &*it;
  // An answer's "artistName" meets a request for "ArtistName" here. obj must be an object, since
  // key() throws on an array's iterator.
  for (auto it = obj.begin(); it != obj.end(); ++it)
    if (vl::iequals(it.key(), name)) return &*it;
  return nullptr;
}

bool read(const json& obj, std::string_view name, std::string& out) {
  const json* v = member(obj, name);
  if (!v || v->is_null()) return true;
  if (!v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

bool read(const json& obj, std::string_view name, double& out) {
  const json* v = member(obj, name);
  if (!v || v->is_null()) return true;
  if (!v->is_number()) return false;
  out = v->get<double>();
  return true;
}

std::optional<json> parse(std::string_view text) { return vl::read_json(text); }

}  // namespace vs::tracks
