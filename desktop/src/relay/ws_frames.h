#pragma once
// WebSocket frames as the relay tunnel speaks them: the client's masked frames
// out, the relay's unmasked frames in. Pure code over caller buffers, so the
// tunnel forwards payloads without copying them and the reader can be fuzzed.
#include <cstddef>
#include <cstdint>
#include <span>

namespace vl::relay {

inline constexpr std::uint8_t kOpContinuation = 0x0, kOpText = 0x1, kOpBinary = 0x2, kOpClose = 0x8, kOpPing = 0x9,
                              kOpPong = 0xA;
inline constexpr std::size_t kMaxClientHead = 14;  // 2 + 8 bytes of length + 4 of mask
inline constexpr std::size_t kMaxControlPayload = 125;
inline constexpr std::uint64_t kMaxRelayFrame = 16u << 20;
inline constexpr std::uint64_t kMaxRelayMessage = 64u << 20;

// Writes the head of one final, masked frame to out (at most kMaxClientHead
// bytes) and answers its length.
std::size_t client_frame_head(std::uint8_t opcode, std::uint64_t length, const std::uint8_t mask[4], std::uint8_t* out);

// XORs data with the mask, starting at mask byte 0.
void apply_mask(std::uint8_t* data, std::size_t n, const std::uint8_t mask[4]);
// The same from in to out (which may be in itself).
void mask_copy(const std::uint8_t* in, std::size_t n, const std::uint8_t mask[4], std::uint8_t* out);

// What the relay sent, taken item by item out of the bytes read from it.
// Binary messages come out as pieces of payload as they arrive (a message is
// never held whole); control frames whole.
class RelayFrameReader {
 public:
  enum class Kind {
    more,   // every given byte used; read more
    data,   // a piece of a binary message's payload (a view into the input)
    ping,   // a whole ping; payload() holds it
    pong,   // a whole pong
    end,    // a text message or a close: the relay is done
    error,  // a breach of the protocol or of the size limits
  };
  struct Item {
    Kind kind;
    std::span<const std::uint8_t> data;  // Kind::data only
  };

  // The next item out of in; used says how many bytes of in it took. After
  // end or error the reader takes nothing more.
  Item next(std::span<const std::uint8_t> in, std::size_t& used);
  std::span<const std::uint8_t> payload() const { return {control_, control_size_}; }

 private:
  Item start_frame();

  std::uint8_t head_[kMaxClientHead] = {};
  std::size_t head_size_ = 0;
  bool in_frame_ = false;
  std::uint8_t opcode_ = 0;
  std::uint64_t left_ = 0;   // payload bytes of the current frame still to come
  bool in_message_ = false;  // a binary message has begun and not ended
  std::uint64_t message_size_ = 0;
  std::uint8_t control_[kMaxControlPayload] = {};
  std::size_t control_size_ = 0;
  bool done_ = false;
};

}  // namespace vl::relay
