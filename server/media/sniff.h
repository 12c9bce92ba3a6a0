#pragma once
#include <string>
#include <string_view>

namespace vs::media {

// How many leading bytes the sniffer looks at.
inline constexpr std::size_t kSniffBytes = 512;

// Content type of the bytes by the usual browser sniffing rules (markup, byte
// order marks, images, audio and video, fonts, archives, else text or binary).
// Always answers a type; "application/octet-stream" when nothing matched.
std::string sniff(std::string_view data);

// Content type of a file name's extension from a fixed table, compared without
// regard to case; empty when the extension is not in the table.
std::string type_by_extension(std::string_view name);

}  // namespace vs::media
