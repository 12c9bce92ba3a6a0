/*
 * Tests the frame writer and the reader against frames built by hand. The table cases go through
 * read_all(), which feeds single bytes and renders the items as one string, so every head and
 * payload is split at each possible place. The size-limit test instead passes whole heads and
 * large chunks, which keeps 64 MiB of payload cheap to feed.
 */
#include "relay/ws_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vl::relay::RelayFrameReader;
using Kind = RelayFrameReader::Kind;
using Bytes = std::vector<std::uint8_t>;

const std::uint8_t kMask[4] = {0x37, 0xfa, 0x21, 0x3d};

// A server frame as a relay writes it: unmasked.
Bytes server_frame(std::uint8_t first, const std::string& payload, std::uint64_t claimed = UINT64_MAX) {
  // A claimed length replaces the real one in the head only, so a case can announce a huge frame
  // without building it. UINT64_MAX stands for the payload's own size.
  std::uint64_t len = claimed == UINT64_MAX ? payload.size() : claimed;
  Bytes out{first};
  if (len < 126) {
    out.push_back(std::uint8_t(len));
  } else if (len <= 0xFFFF) {
    out.push_back(126);
    out.push_back(std::uint8_t(len >> 8));
    out.push_back(std::uint8_t(len));
  } else {
    out.push_back(127);
    for (int s = 56; s >= 0; s -= 8) out.push_back(std::uint8_t(len >> s));
  }
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// What the tunnel makes of the bytes: payload pieces joined, control frames
// and the end written out, fed one byte at a time.
std::string read_all(const Bytes& in) {
  RelayFrameReader r;
  std::string out;
  // Once all bytes are used the reader gets an empty span. It must then answer more, which ends
  // the loop, unless an end or error came earlier.
  for (std::size_t pos = 0;;) {
    std::size_t used = 0;
    auto item = r.next(std::span<const std::uint8_t>(in.data() + pos, std::min<std::size_t>(1, in.size() - pos)), used);
    pos += used;
    switch (item.kind) {
      case Kind::data:
        // Pieces are joined without a mark between them, so the expected text does not depend on
        // where the input was cut.
        out.append(item.data.begin(), item.data.end());
        break;
      case Kind::ping:
        out += "<ping:" + std::string(r.payload().begin(), r.payload().end()) + ">";
        break;
      case Kind::pong:
        out += "<pong>";
        break;
      case Kind::end:
        return out + "<end>";
      case Kind::error:
        return out + "<error>";
      case Kind::more:
        if (pos == in.size()) return out + "<more>";
        break;
    }
  }
}

TEST(RelayFrames, ClientFramesAreFinalAndMasked) {
  // The sizes sit on both sides of each change of length form: 125 and 126, 65535 and 65536. A
  // size of 1 uses only the bytewise tail of the masking, and 125 uses fifteen words and five tail
  // bytes.
  for (std::size_t n : {1u, 125u, 126u, 16384u, 65535u, 65536u}) {
    std::string payload(n, '\0');
    // A varying payload makes bytes in the wrong place show up, which a constant one could hide.
    for (std::size_t i = 0; i < n; ++i) payload[i] = char(i * 7);
    Bytes frame(vl::relay::kMaxClientHead + n);
    std::size_t h = vl::relay::client_frame_head(vl::relay::kOpBinary, n, kMask, frame.data());
    // Two fixed bytes and four of mask make 6; the longer forms add 2 or 8 bytes of length.
    EXPECT_EQ(h, n < 126 ? 6u : n <= 0xFFFF ? 8u : 14u) << n;
    EXPECT_EQ(frame[0], 0x82);         // FIN, binary
    EXPECT_EQ(frame[1] & 0x80, 0x80);  // masked
    std::copy(payload.begin(), payload.end(), frame.begin() + h);
    vl::relay::apply_mask(frame.data() + h, n, kMask);
    for (std::size_t i = 0; i < n; ++i)
      ASSERT_EQ(frame[h + i], std::uint8_t(payload[i]) ^ kMask[i % 4]) << n << " at " << i;
    // The length field says n.
    std::uint64_t len = frame[1] & 0x7F;
    if (len == 126) len = (frame[2] << 8) | frame[3];
    if (len == 127) {
      len = 0;
      for (int i = 2; i < 10; ++i) len = (len << 8) | frame[i];
    }
    EXPECT_EQ(len, n);
  }
}

TEST(RelayFrames, ReaderTable) {
  // Over 65535 bytes, so the reader has to take the eight-byte length form.
  const std::string big(70000, 'z');
  // Each expected string ends in the marker that stopped read_all(). Where a frame follows a text
  // or close frame, its "b" must not appear. Payload handed out before a breach stays in the
  // result, as in "a<error>".
  const std::pair<Bytes, std::string> cases[] = {
      {server_frame(0x82, "hello"), "hello<more>"},
      {server_frame(0x82, big), big + "<more>"},
      {server_frame(0x82, ""), "<more>"},
      {join({server_frame(0x02, "ab"), server_frame(0x89, "hi"), server_frame(0x00, "cd"), server_frame(0x80, "ef")}),
       "ab<ping:hi>cdef<more>"},
      {join({server_frame(0x8A, "x"), server_frame(0x82, "y")}), "<pong>y<more>"},
      {join({server_frame(0x82, "a"), server_frame(0x81, "text"), server_frame(0x82, "b")}), "a<end>"},
      {join({server_frame(0x88, "\x03\xe8"), server_frame(0x82, "b")}), "<end>"},
      // Breaches of the protocol.
      {Bytes{0x82, 0x81, 1, 2, 3, 4, 'x'}, "<error>"},                         // masked by the server
      {server_frame(0xC2, "x"), "<error>"},                                    // reserved bit
      {server_frame(0x83, "x"), "<error>"},                                    // reserved opcode
      {server_frame(0x80, "x"), "<error>"},                                    // continuation of nothing
      {join({server_frame(0x02, "a"), server_frame(0x82, "b")}), "a<error>"},  // new message inside one
      {server_frame(0x09, "p"), "<error>"},                                    // fragmented ping
      {server_frame(0x89, std::string(126, 'p')), "<error>"},                  // control frame too long
      {Bytes{0x82, 126, 0, 5, 'a', 'b', 'c', 'd', 'e'}, "<error>"},            // length not in its shortest form
      {server_frame(0x82, "", (16u << 20) + 1), "<error>"},                    // frame over 16 MiB
      {server_frame(0x82, "", 1ull << 63), "<error>"},
  };
  // The message is cut to 40 characters because one expected string is over 70000 long.
  for (const auto& [in, want] : cases) EXPECT_EQ(read_all(in), want) << want.substr(0, 40);
}

TEST(RelayFrames, MessagesOver64MiBAreRefused) {
  // Four frames of 16 MiB make 64 MiB; one byte more is too much. Only heads
  // are fed: payload pieces come straight out of the input.
  RelayFrameReader r;
  // Answers the kind that refused the head, or more once the whole payload has been drained. The
  // reader r is shared by all calls, so its message size adds up from frame to frame.
  auto feed_frame = [&](std::uint8_t first, std::uint64_t len) {
    Bytes head = server_frame(first, "", len);
    std::size_t used = 0;
    auto item = r.next(head, used);
    if (item.kind != Kind::more) return item.kind;
    Bytes chunk(65536, 0);
    for (std::uint64_t left = len; left > 0;) {
      std::size_t n = std::size_t(std::min<std::uint64_t>(left, chunk.size()));
      // The reader hands out the whole chunk as one piece, since n never exceeds what the frame
      // has left. A 16 MiB frame takes 256 such calls.
      item = r.next(std::span<const std::uint8_t>(chunk.data(), n), used);
      EXPECT_EQ(item.kind, Kind::data);
      left -= item.data.size();
    }
    return Kind::more;
  };
  // Opcode 2 without FIN opens the message and the 0x00 frames continue it, so the sizes are
  // summed. The last frame is refused on its head alone, before any payload is fed.
  EXPECT_EQ(feed_frame(0x02, 16u << 20), Kind::more);
  EXPECT_EQ(feed_frame(0x00, 16u << 20), Kind::more);
  EXPECT_EQ(feed_frame(0x00, 16u << 20), Kind::more);
  EXPECT_EQ(feed_frame(0x00, 16u << 20), Kind::more);
  EXPECT_EQ(feed_frame(0x80, 1), Kind::error);
}

}  // namespace
