/*
 * Packs and unpacks the eight-byte frame head, low byte first, and collects the payload; a caller
 * repeats feed() until wanted() is 0.
 */
#include "discord_rpc/frame.h"

#include <algorithm>

namespace vl::discord {
namespace {

std::uint32_t little_endian(const unsigned char* b) {
  // The top byte is widened first, since 0x80 or more would reach an int's sign bit.
  return b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t(b[3]) << 24);
}

}  // namespace

std::array<char, kHeadBytes> frame_head(std::uint32_t opcode, std::uint32_t length) {
  std::array<char, kHeadBytes> head;
  for (int i = 0; i < 4; ++i) {
    head[i] = char((opcode >> (8 * i)) & 0xff);
    head[4 + i] = char((length >> (8 * i)) & 0xff);
  }
  return head;
}

std::size_t FrameReader::wanted() const {
  if (head_got_ < kHeadBytes) return kHeadBytes - head_got_;
  if (too_large_) return 0;
  return length_ - payload_.size();
}

std::size_t FrameReader::feed(std::string_view data) {
  // One call never runs from head into payload: of 20 bytes given to a new reader it takes 8.
  std::size_t take = std::min(data.size(), wanted());
  if (head_got_ < kHeadBytes) {
    std::copy_n(data.begin(), take, head_ + head_got_);
    head_got_ += take;
    if (head_got_ == kHeadBytes) {
      opcode_ = little_endian(head_);
      length_ = little_endian(head_ + 4);
      too_large_ = length_ > kMaxFrame;
      if (!too_large_) payload_.reserve(length_);
    }
    return take;
  }
  payload_.append(data.substr(0, take));
  return take;
}

}  // namespace vl::discord
