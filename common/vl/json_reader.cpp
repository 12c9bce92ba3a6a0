#include "vl/json_reader.h"

#include <utility>
#include <vector>

namespace vl {
namespace {

using json = nlohmann::json;

// Builds the value as the reader's events arrive, refusing to open a
// container beyond the depth limit.
class Builder : public nlohmann::json_sax<json> {
 public:
  explicit Builder(json& root) : root_(root) {}
  std::size_t values() const { return values_; }

  bool null() override { return put(nullptr); }
  bool boolean(bool v) override { return put(v); }
  bool number_integer(number_integer_t v) override { return put(v); }
  bool number_unsigned(number_unsigned_t v) override { return put(v); }
  bool number_float(number_float_t v, const string_t&) override { return put(v); }
  bool string(string_t& v) override { return put(std::move(v)); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(json::value_t::object); }
  bool key(string_t& k) override {
    member_ = &(*open_.back())[std::move(k)];
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(json::value_t::array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  template <class V>
  json* place(V&& v) {
    if (open_.empty()) {
      root_ = json(std::forward<V>(v));
      return &root_;
    }
    json& top = *open_.back();
    if (top.is_array()) {
      top.emplace_back(std::forward<V>(v));
      return &top.back();
    }
    *member_ = json(std::forward<V>(v));
    return member_;
  }
  template <class V>
  bool put(V&& v) {
    if (++values_ > kMaxJsonValues) return false;
    place(std::forward<V>(v));
    return true;
  }
  bool open(json::value_t kind) {
    if (open_.size() >= kMaxJsonDepth || ++values_ > kMaxJsonValues) return false;
    // Only the innermost container grows, so pointers to the open ones stay valid.
    open_.push_back(place(kind));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  json& root_;
  std::vector<json*> open_;
  json* member_ = nullptr;
  std::size_t values_ = 0;
};

}  // namespace

namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::optional<json> read(std::string_view text, bool whole, std::size_t* values) {
  if (values) *values = 0;
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  // Whitespace after the value means nothing, and the reader keeps every
  // byte of it in its token buffer: a padded answer would be copied again.
  while (!text.empty() && is_json_space(text.back())) text.remove_suffix(1);
  json out;
  Builder builder(out);
  const bool parsed = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, whole);
  if (values) *values = builder.values();
  if (!parsed) return std::nullopt;
  return out;
}

}  // namespace

std::optional<json> read_json(std::string_view text, std::size_t* values) { return read(text, true, values); }

std::optional<json> read_json_prefix(std::string_view text, std::size_t* values) { return read(text, false, values); }

}  // namespace vl
