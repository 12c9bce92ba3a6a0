#pragma once
// application/x-www-form-urlencoded text as both programs write and read it.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vl {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// One text: letters, digits and "-_.~" stay, a space becomes "+", every other
// byte "%XX".
std::string form_escape(std::string_view text);

// "k=v&k=v" with the keys in ascending byte order; pairs of one key keep
// their order.
std::string form_encode(FormPairs pairs);

// One text as browsers send a form: letters, digits and "*-._" stay, a space
// becomes "+", every other byte "%XX".
std::string form_serialize(std::string_view text);

// "k=v&k=v" in the given order, each side as form_serialize writes it.
std::string form_serialize(const FormPairs& pairs);

// Percent-decoding as browsers do it: a "%" without two hex digits after it
// stays as it is.
std::string percent_decode(std::string_view text);

// Strict percent-decoding: false on a broken escape. plus_as_space for query
// text.
bool unescape(std::string_view in, std::string& out, bool plus_as_space);

// Decodes form text into name/value pairs in order, as browsers do ("+" is a
// space; invalid UTF-8 becomes U+FFFD).
FormPairs parse_form(std::string_view text);

// Decodes a request's query strictly: "+" is a space, the bytes stay as they
// are, and a pair with a broken escape or a ";" is dropped.
FormPairs parse_form_strict(std::string_view text);

}  // namespace vl
