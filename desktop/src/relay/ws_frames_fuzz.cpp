// libFuzzer target: what a relay may send, cut into pieces of every size. The
// reader must hand out the same payload bytes and control frames however the
// bytes arrive, and never look outside what it was given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "relay/ws_frames.h"

namespace {

using vl::relay::RelayFrameReader;

// Every item as text: a letter for its kind, then its bytes.
std::string run(std::span<const std::uint8_t> in, std::size_t piece) {
  RelayFrameReader reader;
  std::string out;
  std::size_t pos = 0;
  std::string data;
  for (;;) {
    std::size_t end = std::min(in.size(), pos + piece);
    std::size_t used = 0;
    auto item = reader.next(in.subspan(pos, end - pos), used);
    if (used > end - pos) std::abort();
    pos += used;
    using K = RelayFrameReader::Kind;
    if (item.kind == K::data) {
      if (item.data.empty() || item.data.data() < in.data() ||
          item.data.data() + item.data.size() > in.data() + in.size())
        std::abort();
      data.append(reinterpret_cast<const char*>(item.data.data()), item.data.size());
      continue;
    }
    if (item.kind == K::more) {
      if (pos < end) std::abort();  // more is asked only when the piece is used up
      if (pos < in.size()) continue;
    }
    if (!data.empty()) out += "d" + std::to_string(data.size()) + data, data.clear();
    if (item.kind == K::more) return out + "m";
    if (item.kind == K::ping || item.kind == K::pong) {
      auto p = reader.payload();
      if (p.size() > vl::relay::kMaxControlPayload) std::abort();
      out += (item.kind == K::ping ? "p" : "o") + std::to_string(p.size()) +
             std::string(reinterpret_cast<const char*>(p.data()), p.size());
      continue;
    }
    return out + (item.kind == K::end ? "e" : "x");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t piece = 1 + data[0] % 32;
  std::span<const std::uint8_t> in(data + 1, size - 1);
  if (run(in, in.size() + 1) != run(in, piece)) std::abort();
  return 0;
}
