/*
 * Writes the strings and numbers of JSON and reads JSON text step by step; the templates in json.h
 * drive both for whole records. The Reader keeps a position in text it does not own, the first
 * error met, and two stacks that grow and shrink together, one entry for each open container. A
 * caller begins a container, then asks for the next key or element before each value until there
 * is no more. After a failure the caller has to stop, as the position may be in the middle of a
 * value.
 */
#include "json/json.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "vl/hex.h"

namespace vs::json {

namespace {

// Counts containers open at one time, not those in the whole text: with 10000 open, the next "{"
// or "[" is refused.
constexpr std::size_t kMaxDepth = 10000;
const char kHex[] = "0123456789abcdef";

// ASCII bytes written as they are (and read without a second look).
constexpr auto kPlain = [] {
  std::array<bool, 256> t{};
  // Control bytes and bytes from 0x80 stay false and take the slow path. The five characters left
  // out are the ones write_string escapes.
  for (int c = 0x20; c < 0x80; ++c) t[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  return t;
}();

// Decodes one UTF-8 sequence at s[i]; 0 when it is not valid UTF-8 (overlong,
// surrogate, beyond U+10FFFF or cut short).
std::size_t utf8_rune(std::string_view s, std::size_t i, char32_t& rune) {
  // Does no bounds check: the caller guarantees i < s.size(), and `cont` tests the length before
  // it reads a later byte.
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char c = b(0);
  std::size_t n = s.size() - i;
  if (c < 0x80) {
    rune = c;
    return 1;
  }
  auto cont = [&](std::size_t k) { return k < n && (b(k) & 0xC0) == 0x80; };
  // 0xC0 and 0xC1 are left out because they could only encode values below 0x80, which is
  // overlong. C3 A9 gives 3 << 6 | 0x29, that is U+00E9.
  if (c >= 0xC2 && c <= 0xDF) {
    if (!cont(1)) return 0;
    rune = char32_t((c & 0x1F) << 6 | (b(1) & 0x3F));
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    rune = char32_t((c & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F));
    // Three bytes can still spell a value that fits in two, such as E0 80 80, or a surrogate; both
    // are refused.
    if (rune < 0x800 || (rune >= 0xD800 && rune <= 0xDFFF)) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    rune = char32_t((c & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F));
    // F0 80 80 80 is overlong, and F4 90 80 80 would be 0x110000, one past the last code point.
    if (rune < 0x10000 || rune > 0x10FFFF) return 0;
    return 4;
  }
  return 0;
}

// Picks the shortest form, so U+20AC becomes E2 82 AC. It does not check for surrogates;
// Reader::string replaces them before calling.
void append_utf8(std::string& out, char32_t r) {
  if (r < 0x80) {
    out += char(r);
  } else if (r < 0x800) {
    out += char(0xC0 | (r >> 6));
    out += char(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += char(0xE0 | (r >> 12));
    out += char(0x80 | ((r >> 6) & 0x3F));
    out += char(0x80 | (r & 0x3F));
  } else {
    out += char(0xF0 | (r >> 18));
    out += char(0x80 | ((r >> 12) & 0x3F));
    out += char(0x80 | ((r >> 6) & 0x3F));
    out += char(0x80 | (r & 0x3F));
  }
}

}  // namespace

void write_string(std::string& out, std::string_view s) {
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    // Plain ASCII goes out in runs.
    std::size_t run = i;
    while (run < s.size() && kPlain[static_cast<unsigned char>(s[run])]) ++run;
    if (run > i) {
      out.append(s.data() + i, run - i);
      i = run;
      // The run may reach the end of the text, and then there is no byte left to look at below.
      if (i >= s.size()) break;
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c >= 0x20 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&') {
        out += char(c);
      } else if (c == '"' || c == '\\') {
        out += '\\';
        out += char(c);
      } else if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c == '\t') {
        out += "\\t";
      } else {
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
      }
      ++i;
      continue;
    }
    char32_t r = 0;
    std::size_t n = utf8_rune(s, i, r);
    // Steps over one byte only, so a sequence cut short gives one replacement for each of its
    // bytes: E2 82 at the end of the text gives two.
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    // Valid in JSON, but older JavaScript takes these two for line ends inside a string literal.
    if (r == 0x2028 || r == 0x2029) {
      out += r == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  }
  out += '"';
}

void write_double(std::string& out, double d) {
  // JSON has no form for NaN or infinity. Reading the null back leaves a plain number field at the
  // value it had.
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  char buf[64];
  double a = std::fabs(d);
  // Without a precision, to_chars gives the shortest text that reads back as the same number.
  // These limits also keep the fixed form short enough for the buffer; 1e300 written out would
  // need 301 digits.
  bool exp = a != 0 && (a < 1e-6 || a >= 1e21);
  auto res = std::to_chars(buf, buf + sizeof buf, d, exp ? std::chars_format::scientific : std::chars_format::fixed);
  std::string text(buf, res.ptr);
  if (exp) {
    // e-07 becomes e-7, as the clients' own encoders write it.
    std::size_t n = text.size();
    // In "1e-07" the zero stands second from the end and is removed. "1e-10" has a 1 there and
    // stays, and so does "1e+21", which has no minus.
    if (n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') text.erase(n - 2, 1);
  }
  out += text;
}

// Compares the field byte by byte, so field names have to be ASCII, while the key is decoded as
// UTF-8. The two positions advance apart: the Kelvin sign takes three bytes of the key but matches
// the one "K" of the field.
bool key_matches_folded(std::string_view field, std::string_view key) {
  std::size_t i = 0, j = 0;
  while (i < field.size() && j < key.size()) {
    char f = field[i];
    if (f >= 'a' && f <= 'z') f = char(f - 'a' + 'A');
    char32_t r = 0;
    std::size_t n = utf8_rune(key, j, r);
    if (n == 0) return false;
    if (r >= 'a' && r <= 'z') r = r - 'a' + 'A';
    if (r == 0x17F) r = 'S';   // long s folds to s
    if (r == 0x212A) r = 'K';  // Kelvin sign folds to k
    if (r != char32_t(static_cast<unsigned char>(f))) return false;
    ++i;
    j += n;
  }
  // Both must be used up, or "Name" would match the key "Names".
  return i == field.size() && j == key.size();
}

void Reader::ws() {
  while (pos_ < s_.size()) {
    char c = s_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++pos_;
  }
}

// Does not look past the word: in "truex" the "x" is left over, and the next comma or end check
// refuses it.
bool Reader::literal(std::string_view word) {
  if (s_.substr(pos_, word.size()) != word) return fail("json: invalid literal");
  pos_ += word.size();
  return true;
}

// A false answer is no error: the position stays at the value, so callers try null first and then
// read the type they expect.
bool Reader::null() {
  if (failed()) return false;
  ws();
  if (s_.substr(pos_, 4) == "null") {
    pos_ += 4;
    return true;
  }
  return false;
}

bool Reader::boolean(bool& out) {
  char c = peek();
  if (c == 't') {
    if (!literal("true")) return false;
    out = true;
    return true;
  }
  if (c == 'f') {
    if (!literal("false")) return false;
    out = false;
    return true;
  }
  return fail("json: cannot unmarshal into bool");
}

bool Reader::string(std::string& out) {
  if (peek() != '"') return fail("json: cannot unmarshal into string");
  ++pos_;
  // Cleared once the quote is seen, so a value of the wrong type leaves `out` as it was, while a
  // failure further on leaves part of the text in it.
  out.clear();
  while (true) {
    if (pos_ >= s_.size()) return fail("unexpected end of JSON input");
    unsigned char c = static_cast<unsigned char>(s_[pos_]);
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c < 0x20) return fail("invalid character in string literal");
    if (c == '\\') {
      if (pos_ + 1 >= s_.size()) return fail("unexpected end of JSON input");
      char e = s_[pos_ + 1];
      pos_ += 2;
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          // Reads four hex digits without moving the position, so the second half of a pair can be
          // tried and left alone if it does not fit.
          auto u4 = [&](std::size_t at, char32_t& v) {
            if (at + 4 > s_.size()) return false;
            v = 0;
            for (std::size_t k = 0; k < 4; ++k) {
              int h = vl::hex_value(s_[at + k]);
              if (h < 0) return false;
              v = v << 4 | char32_t(h);
            }
            return true;
          };
          char32_t r = 0;
          if (!u4(pos_, r)) return fail("invalid character in string escape code");
          pos_ += 4;
          if (r >= 0xD800 && r <= 0xDFFF) {
            char32_t lo = 0;
            if (r < 0xDC00 && s_.substr(pos_, 2) == "\\u" && u4(pos_ + 2, lo) && lo >= 0xDC00 && lo <= 0xDFFF) {
              r = 0x10000 + ((r - 0xD800) << 10) + (lo - 0xDC00);
              pos_ += 6;
            } else {
              r = 0xFFFD;
            }
          }
          append_utf8(out, r);
          break;
        }
        default:
          return fail("invalid character in string escape code");
      }
      continue;
    }
    if (c < 0x80) {
      // The byte at the position has passed the tests above, so the run starts behind it. "<", ">"
      // and "&" are added back because they are escaped on writing but valid as they stand on
      // input.
      std::size_t run = pos_ + 1;
      while (run < s_.size() &&
             (kPlain[static_cast<unsigned char>(s_[run])] || s_[run] == '<' || s_[run] == '>' || s_[run] == '&'))
        ++run;
      out.append(s_.data() + pos_, run - pos_);
      pos_ = run;
      continue;
    }
    char32_t r = 0;
    std::size_t n = utf8_rune(s_, pos_, r);
    if (n == 0) {
      out += "\xEF\xBF\xBD";  // invalid bytes read as U+FFFD
      ++pos_;
      continue;
    }
    out.append(s_.substr(pos_, n));
    pos_ += n;
  }
}

// Checks the number against the JSON grammar before any conversion. The position moves only on
// success, and the text given back is a view into the input, valid as long as that is.
bool Reader::number_text(std::string_view& text, bool& integral) {
  ws();
  std::size_t start = pos_, i = pos_;
  auto digit = [&](std::size_t k) { return k < s_.size() && s_[k] >= '0' && s_[k] <= '9'; };
  integral = true;
  if (i < s_.size() && s_[i] == '-') ++i;
  if (!digit(i)) return fail("json: invalid number");
  // Nothing may follow a leading zero: "012" ends after the 0, and the "12" left over is refused
  // by whoever reads next.
  if (s_[i] == '0') {
    ++i;
  } else {
    while (digit(i)) ++i;
  }
  if (i < s_.size() && s_[i] == '.') {
    integral = false;
    ++i;
    if (!digit(i)) return fail("json: invalid number");
    while (digit(i)) ++i;
  }
  if (i < s_.size() && (s_[i] == 'e' || s_[i] == 'E')) {
    integral = false;
    ++i;
    if (i < s_.size() && (s_[i] == '+' || s_[i] == '-')) ++i;
    if (!digit(i)) return fail("json: invalid number");
    while (digit(i)) ++i;
  }
  text = s_.substr(start, i - start);
  pos_ = i;
  return true;
}

bool Reader::integer(std::int64_t& out) {
  char c = peek();
  if (c != '-' && (c < '0' || c > '9')) return fail("json: cannot unmarshal into integer");
  std::string_view text;
  bool integral = false;
  if (!number_text(text, integral)) return false;
  // Goes by the spelling, not the value: "1.0" and "1e2" are refused although they are whole.
  if (!integral) return fail("json: cannot unmarshal number " + std::string(text) + " into integer");
  auto res = std::from_chars(text.data(), text.data() + text.size(), out);
  // Catches what does not fit in 64 bits, such as 9223372036854775808. Narrower types are checked
  // by read_value.
  if (res.ec != std::errc() || res.ptr != text.data() + text.size())
    return fail("json: cannot unmarshal number " + std::string(text) + " into integer");
  return true;
}

bool Reader::number(double& out) {
  char c = peek();
  if (c != '-' && (c < '0' || c > '9')) return fail("json: cannot unmarshal into number");
  std::string_view text;
  bool integral = false;
  if (!number_text(text, integral)) return false;
  auto res = std::from_chars(text.data(), text.data() + text.size(), out);
  if (res.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; overflow is refused (no infinities are kept).
    std::string copy(text);
    // from_chars reports both ends of the range alike, so strtod, which needs a terminated copy,
    // tells them apart: "1e-400" comes out finite and "1e400" infinite.
    out = std::strtod(copy.c_str(), nullptr);
    if (!std::isfinite(out)) return fail("json: cannot unmarshal number " + copy + " into number");
    return true;
  }
  if (res.ec != std::errc()) return fail("json: invalid number");
  return true;
}

bool Reader::begin_object() {
  if (peek() != '{') return fail("json: cannot unmarshal into object");
  // Tested before anything is pushed, so a refused container leaves both stacks as they were.
  if (open_.size() >= kMaxDepth) return fail("exceeded max depth");
  ++pos_;
  open_.push_back('{');
  first_.push_back(true);
  return true;
}

bool Reader::begin_array() {
  if (peek() != '[') return fail("json: cannot unmarshal into array");
  if (open_.size() >= kMaxDepth) return fail("exceeded max depth");
  ++pos_;
  open_.push_back('[');
  first_.push_back(true);
  return true;
}

// Ends the container at `close`, or steps over the "," between its members.
bool Reader::next_member(char close, const char* missing_comma, bool& more) {
  // Needs an open container, since first_.back() is read below; after an error that can no longer
  // be relied on.
  if (failed()) return false;
  char c = peek();
  if (c == close) {
    ++pos_;
    open_.pop_back();
    first_.pop_back();
    more = false;
    return true;
  }
  // The first member has no comma before it. The closing mark is looked for before the comma only,
  // so in "[1,]" the "]" is met by the read of the next value, which fails.
  if (!first_.back()) {
    if (c != ',') return fail(missing_comma);
    ++pos_;
  }
  first_.back() = false;
  more = true;
  return true;
}

// Leaves the position behind the colon, so the caller must read or skip exactly one value before
// asking again. At the end of the object `key` keeps its old content.
bool Reader::next_key(bool& more, std::string& key) {
  if (!next_member('}', "invalid character after object key:value pair", more)) return false;
  if (!more) return true;
  if (peek() != '"') return fail("invalid character looking for beginning of object key string");
  if (!string(key)) return false;
  if (peek() != ':') return fail("invalid character after object key");
  ++pos_;
  return true;
}

bool Reader::next_element(bool& more) { return next_member(']', "invalid character after array element", more); }

bool Reader::skip() {
  if (failed()) return false;
  // The loop tracks nesting by the size of open_ instead of calling itself, so deep input uses no
  // call stack. In {"a":[1]} the size goes to base + 1, then base + 2, and the value is over when
  // it is back at base.
  std::size_t base = open_.size();
  std::string scratch;
  while (true) {
    // A value starts here.
    char c = peek();
    bool opened = false;
    if (c == '{' || c == '[') {
      if (c == '{' ? !begin_object() : !begin_array()) return false;
      opened = true;
    } else if (c == '"') {
      if (!string(scratch)) return false;
    } else if (c == 't') {
      if (!literal("true")) return false;
    } else if (c == 'f') {
      if (!literal("false")) return false;
    } else if (c == 'n') {
      if (!literal("null")) return false;
    } else {
      // Whatever is left has to be a number, so a stray mark such as "]" or the end of the text
      // fails here.
      std::string_view text;
      bool integral = false;
      if (!number_text(text, integral)) return false;
    }
    (void)opened;
    // Close what ends here and find the next value, if any.
    while (true) {
      // A plain value at the top returns at once. A container just opened is above base and goes
      // on to its first member, or closes if it is empty.
      if (open_.size() == base) return true;
      bool more = false;
      if (open_.back() == '{') {
        if (!next_key(more, scratch)) return false;
      } else {
        if (!next_element(more)) return false;
      }
      if (more) break;
    }
  }
}

}  // namespace vs::json
