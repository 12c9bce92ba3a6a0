// libFuzzer target: request heads as a client sends them, cut into pieces of
// every size. The pieces must decide like the whole, and an accepted target
// is only ever made of letters, digits, "-" and "." under a relay domain.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "relay/connect_head.h"
#include "relay/connect_request.h"

namespace {

using vl::relay::ConnectHeadReader;

ConnectHeadReader::State feed(ConnectHeadReader& r, std::string_view in, std::size_t piece) {
  while (!in.empty() && r.state() == ConnectHeadReader::State::more) {
    auto space = r.space();
    if (space.empty()) std::abort();
    std::size_t n = std::min({piece, space.size(), in.size()});
    std::memcpy(space.data(), in.data(), n);
    in.remove_prefix(n);
    r.took(n);
  }
  return r.state();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string_view domains[] = {"deezer.com", "soundcloud.com", "dzcdn.net", "sndcdn.com"};
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (in.empty()) return 0;
  std::size_t piece = 1 + static_cast<unsigned char>(in[0]) % 64;
  in.remove_prefix(1);

  ConnectHeadReader whole, pieces;
  auto a = feed(whole, in, in.size() + 1);
  auto b = feed(pieces, in, piece);
  if (a != b) std::abort();
  if (a != ConnectHeadReader::State::complete) return 0;
  // What was read beyond the head depends on the pieces; it is always the input that follows the head.
  if (whole.first_line() != pieces.first_line() || !whole.rest().starts_with(pieces.rest())) std::abort();
  std::string_view line = whole.first_line();
  if (line.find('\n') != std::string_view::npos) std::abort();

  auto host = vl::relay::parse_connect_request(line, domains);
  if (!host) return 0;
  if (host->empty() || host->size() > vl::relay::kMaxHostBytes) std::abort();
  for (char c : *host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) std::abort();
  }
  if (!vl::relay::domain_list_matches(*host, domains)) std::abort();
  return 0;
}
