/*
 * Writes the heads and masking of outgoing frames, and turns incoming bytes into items for the
 * tunnel. The reader is a state machine that can stop at any byte: next() gathers a head in head_,
 * start_frame() checks it and sets opcode_ and left_, and later calls work left_ down to zero.
 * Data payload goes out as views into the caller's input, while control payload is collected in
 * control_. in_message_ and message_size_ outlive single frames, so fragments are judged together.
 */
#include "relay/ws_frames.h"

#include <algorithm>
#include <cstring>

namespace vl::relay {
namespace {

constexpr std::uint8_t kFin = 0x80;
constexpr std::uint8_t kReserved = 0x70;
constexpr std::uint8_t kMasked = 0x80;

constexpr bool control(std::uint8_t op) { return op & 0x8; }

// Bytes of an unmasked head once its first two bytes are known.
std::size_t head_length(const std::uint8_t* h) {
  // A second byte of 5 gives 2, 126 gives 4 and 127 gives 10. Mask bytes are not counted, because
  // next() refuses masked frames first.
  std::uint8_t len = h[1] & 0x7F;
  return 2 + (len == 126 ? 2 : len == 127 ? 8 : 0);
}

}  // namespace

// Uses the shortest length form, big-endian. A length of 300 (0x012C) gives 0xFE, 0x01, 0x2C after
// the opcode byte, then the four mask bytes: 8 in all.
std::size_t client_frame_head(std::uint8_t opcode, std::uint64_t length, const std::uint8_t mask[4],
                              std::uint8_t* out) {
  std::size_t n = 0;
  out[n++] = kFin | opcode;
  if (length < 126) {
    out[n++] = kMasked | std::uint8_t(length);
  } else if (length <= 0xFFFF) {
    out[n++] = kMasked | 126;
    out[n++] = std::uint8_t(length >> 8);
    out[n++] = std::uint8_t(length);
  } else {
    out[n++] = kMasked | 127;
    for (int shift = 56; shift >= 0; shift -= 8) out[n++] = std::uint8_t(length >> shift);
  }
  std::memcpy(out + n, mask, 4);
  return n + 4;
}

void apply_mask(std::uint8_t* data, std::size_t n, const std::uint8_t mask[4]) { mask_copy(data, n, mask, data); }

void mask_copy(const std::uint8_t* in, std::size_t n, const std::uint8_t mask[4], std::uint8_t* out) {
  // Eight bytes at a time: the mask repeats every four, so a word holds it twice.
  std::uint8_t twice[8];
  std::memcpy(twice, mask, 4);
  std::memcpy(twice + 4, mask, 4);
  std::uint64_t word_mask;
  std::memcpy(&word_mask, twice, 8);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, in + i, 8);
    w ^= word_mask;
    std::memcpy(out + i, &w, 8);
  }
  // i is a multiple of 8 here, so i & 3 carries on at the right mask byte.
  for (; i < n; ++i) out[i] = in[i] ^ mask[i & 3];
}

RelayFrameReader::Item RelayFrameReader::start_frame() {
  const std::uint8_t b0 = head_[0], b1 = head_[1];  // reserved bits and mask already refused
  opcode_ = b0 & 0x0F;
  const bool fin = b0 & kFin;
  std::uint64_t len = b1 & 0x7F;
  if (len == 126) {
    len = (std::uint64_t(head_[2]) << 8) | head_[3];
    if (len < 126) return {Kind::error, {}};
  } else if (len == 127) {
    len = 0;
    for (int i = 2; i < 10; ++i) len = (len << 8) | head_[i];
    if (len <= 0xFFFF || (len >> 63)) return {Kind::error, {}};
  }
  switch (opcode_) {
    case kOpText:
    case kOpClose:
      // Either ends the tunnel; what they carry is never read.
      return {in_message_ && opcode_ == kOpText ? Kind::error : Kind::end, {}};
    case kOpPing:
    case kOpPong:
      if (!fin || len > kMaxControlPayload) return {Kind::error, {}};
      break;
    case kOpBinary:
      if (in_message_) return {Kind::error, {}};
      in_message_ = true;
      message_size_ = 0;
      break;
    case kOpContinuation:
      if (!in_message_) return {Kind::error, {}};
      break;
    default:
      return {Kind::error, {}};
  }
  if (!control(opcode_)) {
    // The frame limit is tested first, which also keeps the sum from overflowing. Exactly 64 MiB
    // still passes.
    if (len > kMaxRelayFrame || message_size_ + len > kMaxRelayMessage) return {Kind::error, {}};
    message_size_ += len;
    if (fin) in_message_ = false;
  }
  left_ = len;
  // payload() keeps the last control frame only until the next accepted head resets it here.
  control_size_ = 0;
  in_frame_ = true;
  return {Kind::more, {}};
}

RelayFrameReader::Item RelayFrameReader::next(std::span<const std::uint8_t> in, std::size_t& used) {
  used = 0;
  if (done_) return {Kind::error, {}};
  auto finish = [&](Item item) {
    if (item.kind == Kind::end || item.kind == Kind::error) done_ = true;
    return item;
  };
  for (;;) {
    if (!in_frame_) {
      // Gather the head: two bytes tell how long the rest of it is.
      std::size_t want = head_size_ < 2 ? 2 : head_length(head_);
      while (head_size_ < want && used < in.size()) {
        head_[head_size_++] = in[used++];
        if (head_size_ == 2) {
          // A masked or reserved-bit frame is refused before its length is read.
          if ((head_[0] & kReserved) || (head_[1] & kMasked)) return finish({Kind::error, {}});
          want = head_length(head_);
        }
      }
      if (head_size_ < want) return {Kind::more, {}};
      head_size_ = 0;
      Item started = start_frame();
      if (started.kind != Kind::more) return finish(started);
    }
    if (control(opcode_)) {
      // left_ is at most 125 for a control frame, so control_ cannot overflow. An empty ping takes
      // nothing and is returned at once.
      std::size_t take = std::size_t(std::min<std::uint64_t>(left_, in.size() - used));
      std::memcpy(control_ + control_size_, in.data() + used, take);
      control_size_ += take;
      used += take;
      left_ -= take;
      if (left_ > 0) return {Kind::more, {}};
      in_frame_ = false;
      return {opcode_ == kOpPing ? Kind::ping : Kind::pong, {}};
    }
    // Tested before the check for used-up input, so an empty frame ends even when its head was the
    // last byte given.
    if (left_ == 0) {
      in_frame_ = false;  // an empty frame: nothing to hand on
      continue;
    }
    if (used == in.size()) return {Kind::more, {}};
    std::size_t take = std::size_t(std::min<std::uint64_t>(left_, in.size() - used));
    Item piece{Kind::data, in.subspan(used, take)};
    used += take;
    left_ -= take;
    if (left_ == 0) in_frame_ = false;
    return piece;
  }
}

}  // namespace vl::relay
