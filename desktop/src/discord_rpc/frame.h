#pragma once
// Presence frames: a little-endian opcode and payload length, then the
// payload. Kept free of the shell's types so the fuzz compiler builds it too.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vl::discord {

inline constexpr std::uint32_t kOpHandshake = 0;
inline constexpr std::uint32_t kOpFrame = 1;
inline constexpr std::size_t kHeadBytes = 8;
inline constexpr std::size_t kMaxFrame = 65536;

// The head that goes before a payload of length bytes.
std::array<char, kHeadBytes> frame_head(std::uint32_t opcode, std::uint32_t length);

// Takes one frame out of the bytes that arrive, never asking for more than
// the frame holds; a length over kMaxFrame ends it before any payload.
class FrameReader {
 public:
  // How many more bytes the frame needs; 0 once it is whole or refused.
  std::size_t wanted() const;
  // Takes at most wanted() bytes of data; answers how many it took.
  std::size_t feed(std::string_view data);

  bool whole() const { return head_got_ == kHeadBytes && !too_large_ && payload_.size() == length_; }
  bool too_large() const { return too_large_; }
  std::uint32_t opcode() const { return opcode_; }
  std::uint32_t length() const { return length_; }
  const std::string& payload() const { return payload_; }

 private:
  unsigned char head_[kHeadBytes] = {};
  std::size_t head_got_ = 0;
  std::uint32_t opcode_ = 0;
  std::uint32_t length_ = 0;
  bool too_large_ = false;
  std::string payload_;
};

}  // namespace vl::discord
