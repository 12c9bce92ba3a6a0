/*
 * Turns name/value pairs into "&"-joined form text and back. The writers all go through escape and
 * differ in the byte test they pass to it, so "~" stays in form_escape but becomes "%7E" in
 * form_serialize. Both parsers split with each_part before they decode, so an escaped "&" or "="
 * remains data. parse_form then decodes with percent_decode and keeps broken escapes as text,
 * while parse_form_strict uses unescape and drops the pair.
 */
#include "vl/form.h"

#include <algorithm>

#include "vl/hex.h"
#include "vl/utf8.h"

namespace vl {
namespace {

bool alnum(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool unreserved(unsigned char c) { return alnum(c) || c == '-' || c == '_' || c == '.' || c == '~'; }
bool form_safe(unsigned char c) { return alnum(c) || c == '*' || c == '-' || c == '.' || c == '_'; }

// Bytes that keep stays, a space becomes "+", every other byte "%XX".
template <class Keep>
std::string escape(std::string_view text, Keep keep) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Unsigned, so that bytes from 0x80 up index kHex correctly: 0xC3 splits into 12 and 3 and is
  // written "%C3".
  for (unsigned char c : text) {
    if (keep(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Calls f with each non-empty "&"-separated part.
template <class F>
void each_part(std::string_view text, F f) {
  while (!text.empty()) {
    auto amp = text.find('&');
    std::string_view part = text.substr(0, amp);
    // Without the npos case, npos + 1 would wrap to 0 and the last part would be handed out for
    // ever.
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (!part.empty()) f(part);
  }
}

}  // namespace

std::string form_escape(std::string_view text) { return escape(text, unreserved); }

std::string form_serialize(std::string_view text) { return escape(text, form_safe); }

std::string form_serialize(const FormPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Each pair writes at least its "=", so out is empty only before the first pair.
    if (!out.empty()) out += '&';
    out += form_serialize(name);
    out += '=';
    out += form_serialize(value);
  }
  return out;
}

std::string form_encode(FormPairs pairs) {
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [k, v] : pairs) {
    if (!out.empty()) out += '&';
    out += form_escape(k);
    out += '=';
    out += form_escape(v);
  }
  return out;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    int hi = -1, lo = -1;
    // The length is tested before either digit is read. When the test fails only the "%" is copied
    // and the scan goes on at the next byte, so "%%41" gives "%A".
    if (s[i] == '%' && i + 2 < s.size() && (hi = hex_value(s[i + 1])) >= 0 && (lo = hex_value(s[i + 2])) >= 0) {
      out += char(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// in must not view out, which is cleared first. After a false return out holds whatever was
// decoded before the broken escape.
bool unescape(std::string_view in, std::string& out, bool plus_as_space) {
  out.clear();
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      if (i + 2 >= in.size()) return false;
      int hi = hex_value(in[i + 1]);
      int lo = hex_value(in[i + 2]);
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

FormPairs parse_form(std::string_view text) {
  FormPairs pairs;
  each_part(text, [&](std::string_view part) {
    auto eq = part.find('=');
    std::string name(part.substr(0, eq));
    std::string value(eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1));
    // Done before percent-decoding, so that a "%2B" still comes out as a plus.
    std::replace(name.begin(), name.end(), '+', ' ');
    std::replace(value.begin(), value.end(), '+', ' ');
    pairs.emplace_back(lossy_utf8(percent_decode(name)), lossy_utf8(percent_decode(value)));
  });
  return pairs;
}

FormPairs parse_form_strict(std::string_view text) {
  FormPairs pairs;
  each_part(text, [&](std::string_view part) {
    // Looks at the raw text: an escaped "%3B" passes and decodes to ";".
    if (part.find(';') != std::string_view::npos) return;
    auto eq = part.find('=');
    std::string key, value;
    if (!unescape(part.substr(0, eq), key, true)) return;
    if (eq != std::string_view::npos && !unescape(part.substr(eq + 1), value, true)) return;
    pairs.emplace_back(std::move(key), std::move(value));
  });
  return pairs;
}

}  // namespace vl
