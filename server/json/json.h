#pragma once
// JSON of the server's records, written and read by the rules its clients and
// its store file rely on: keys in declaration order, map keys in byte order,
// lists never filled written as null, "<", ">", "&", U+2028 and U+2029
// escaped; keys matched without regard to case on input.
//
// A record exposes `template <class V> void fields(V& v)` calling
// v("Key", member) for each member in wire order.
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vs::json {

// Text that is already JSON, written as it is (cached answers, fragments).
struct Raw {
  std::string text;
};

namespace detail {
struct ProbeVisitor {
  template <class M>
  void operator()(const char*, M&) {}
};
}  // namespace detail

template <class T>
concept Record = requires(T& t, detail::ProbeVisitor& v) {
  t.fields(v);
};

// ---- writing ----

void write_string(std::string& out, std::string_view s);
void write_double(std::string& out, double d);

template <class T>
void write_to(std::string& out, const T& value);
template <class T>
void write_container(std::string& out, const std::optional<T>& value);
template <class T>
void write_container(std::string& out, const std::vector<T>& value);
template <class T>
void write_container(std::string& out, const std::map<std::string, T>& value);

namespace detail {
struct FieldWriter {
  std::string& out;
  bool first = true;
  template <class M>
  void operator()(const char* name, M& member) {
    out += first ? "" : ",";
    first = false;
    write_string(out, name);
    out += ':';
    write_to(out, member);
  }
};
}  // namespace detail

template <class T>
void write_to(std::string& out, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_integral_v<T>) {
    out += std::to_string(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    write_double(out, double(value));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    write_string(out, std::string_view(value));
  } else if constexpr (std::is_same_v<T, Raw>) {
    out += value.text;
  } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
    out += "null";
  } else if constexpr (Record<T>) {
    out += '{';
    detail::FieldWriter w{out};
    const_cast<T&>(value).fields(w);
    out += '}';
  } else {
    write_container(out, value);
  }
}

template <class T>
void write_container(std::string& out, const std::optional<T>& value) {
  if (!value) {
    out += "null";
    return;
  }
  write_to(out, *value);
}

template <class T>
void write_container(std::string& out, const std::vector<T>& value) {
  out += '[';
  bool first = true;
  for (const auto& item : value) {
    if (!first) out += ',';
    first = false;
    write_to(out, item);
  }
  out += ']';
}

template <class T>
void write_container(std::string& out, const std::map<std::string, T>& value) {
  out += '{';
  bool first = true;
  for (const auto& [k, v] : value) {  // std::map orders keys as unsigned bytes
    if (!first) out += ',';
    first = false;
    write_string(out, k);
    out += ':';
    write_to(out, v);
  }
  out += '}';
}

template <class T>
std::string write(const T& value) {
  std::string out;
  write_to(out, value);
  return out;
}

// ---- reading ----

class Reader {
 public:
  Reader(std::string_view text, bool strict) : s_(text), strict_(strict) {}

  bool strict() const { return strict_; }
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  bool fail(std::string text) {
    if (error_.empty()) error_ = std::move(text);
    return false;
  }

  void ws();
  bool at_end() {
    ws();
    return pos_ >= s_.size();
  }
  char peek() {
    ws();
    return pos_ < s_.size() ? s_[pos_] : '\0';
  }
  bool null();  // consumes a null literal when one comes next
  bool string(std::string& out);
  bool integer(std::int64_t& out);
  bool number(double& out);
  bool boolean(bool& out);
  bool skip();  // any value, nested to a bounded depth

  // Objects and arrays: begin, then next() before every member / element.
  bool begin_object();
  bool next_key(bool& more, std::string& key);  // reads "key": when more
  bool begin_array();
  bool next_element(bool& more);

 private:
  bool next_member(char close, const char* missing_comma, bool& more);
  bool literal(std::string_view word);
  bool number_text(std::string_view& text, bool& integral);

  std::string_view s_;
  std::size_t pos_ = 0;
  bool strict_ = false;
  std::string error_;
  std::vector<char> open_;  // for the comma logic of nested containers
  std::vector<bool> first_;
};

bool key_matches_folded(std::string_view field, std::string_view key);

template <class T>
bool read_value(Reader& r, T& value);
template <class T>
bool read_container(Reader& r, std::vector<T>& value);
template <class T>
bool read_container(Reader& r, std::map<std::string, T>& value);
template <class T>
bool read_container(Reader& r, std::optional<T>& value);

namespace detail {
struct FieldReader {
  Reader& r;
  const std::string& key;
  bool fold;
  bool found = false;
  bool ok = true;
  template <class M>
  void operator()(const char* name, M& member) {
    if (found) return;
    std::string_view n(name);
    if (fold ? key_matches_folded(n, key) : n == key) {
      found = true;
      ok = read_value(r, member);
    }
  }
};
}  // namespace detail

template <class T>
bool read_value(Reader& r, T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    if (r.null()) return true;
    return r.boolean(value);
  } else if constexpr (std::is_integral_v<T>) {
    if (r.null()) return true;
    std::int64_t v = 0;
    if (!r.integer(v)) return false;
    if constexpr (!std::is_same_v<T, std::int64_t>) {
      if (v < std::int64_t(std::numeric_limits<T>::min()) ||
          (v > 0 && std::uint64_t(v) > std::uint64_t(std::numeric_limits<T>::max())))
        return r.fail("json: number out of range");
    }
    value = T(v);
    return true;
  } else if constexpr (std::is_floating_point_v<T>) {
    if (r.null()) return true;
    double d = 0;
    if (!r.number(d)) return false;
    value = T(d);
    return true;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (r.null()) return true;
    return r.string(value);
  } else if constexpr (Record<T>) {
    if (r.null()) return true;
    if (!r.begin_object()) return false;
    bool more = false;
    std::string key;
    while (true) {
      if (!r.next_key(more, key)) return false;
      if (!more) return true;
      detail::FieldReader exact{r, key, false};
      value.fields(exact);
      if (!exact.ok) return false;
      if (exact.found) continue;
      detail::FieldReader folded{r, key, true};
      value.fields(folded);
      if (!folded.ok) return false;
      if (folded.found) continue;
      if (r.strict()) return r.fail("json: unknown field \"" + key + "\"");
      if (!r.skip()) return false;
    }
  } else {
    return read_container(r, value);
  }
}

template <class T>
bool read_container(Reader& r, std::vector<T>& value) {
  if (r.null()) {
    value.clear();
    return true;
  }
  if (!r.begin_array()) return false;
  value.clear();
  bool more = false;
  while (true) {
    if (!r.next_element(more)) return false;
    if (!more) return true;
    value.emplace_back();
    if (!read_value(r, value.back())) return false;
  }
}

template <class T>
bool read_container(Reader& r, std::map<std::string, T>& value) {
  if (r.null()) {
    value.clear();
    return true;
  }
  if (!r.begin_object()) return false;
  bool more = false;
  std::string key;
  while (true) {
    if (!r.next_key(more, key)) return false;
    if (!more) return true;
    T item{};
    if (!read_value(r, item)) return false;
    value[key] = std::move(item);  // a repeated key: the last one wins
  }
}

template <class T>
bool read_container(Reader& r, std::optional<T>& value) {
  if (r.null()) {
    value.reset();
    return true;
  }
  if (!value) value.emplace();
  return read_value(r, *value);
}

// Reads exactly one value into `value`; only white space may follow. Strict
// mode refuses keys the record lacks (request bodies); lenient mode skips
// them (the store file). Gives an empty text on success, else the reason.
template <class T>
std::string read(std::string_view text, T& value, bool strict) {
  Reader r(text, strict);
  if (!read_value(r, value)) return r.failed() ? r.error() : "json: invalid value";
  if (!r.at_end()) return "json: invalid character after top-level value";
  return {};
}

}  // namespace vs::json
