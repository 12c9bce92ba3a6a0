#pragma once
#include <string>
#include <string_view>

namespace vl::catalog {

// The character set a Content-Type value names in its charset parameter,
// lower-cased and unquoted; empty when it names none.
std::string charset_of(std::string_view content_type);

// Text in that character set as UTF-8 (UTF-8 itself when the set is empty or
// unknown to the system); bytes that do not decode become U+FFFD.
std::string decode_text(std::string_view bytes, std::string_view charset);

}  // namespace vl::catalog
