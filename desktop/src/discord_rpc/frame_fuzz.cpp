// libFuzzer target: presence frames as the reader takes them from the socket,
// cut into pieces of every size. The bytes it takes must be exactly one frame
// written again, and it never asks for more than the frame holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "discord_rpc/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vl::discord;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (in.empty()) return 0;
  std::size_t piece = 1 + static_cast<unsigned char>(in[0]) % 16;
  in.remove_prefix(1);

  FrameReader reader;
  std::size_t used = 0;
  while (reader.wanted() > 0 && used < in.size()) {
    std::string_view given = in.substr(used, piece);
    std::size_t took = reader.feed(given);
    if (took == 0 || took > given.size()) std::abort();
    used += took;
  }
  if (reader.whole()) {
    auto head = frame_head(reader.opcode(), reader.length());
    std::string again(head.data(), head.size());
    again += reader.payload();
    if (again != in.substr(0, used) || reader.length() > kMaxFrame) std::abort();
  } else if (reader.too_large()) {
    if (used != kHeadBytes || reader.length() <= kMaxFrame || !reader.payload().empty()) std::abort();
  } else if (used != in.size()) {
    std::abort();  // an unfinished frame must have used up the input
  }
  return 0;
}
