/*
 * Checks that a frame fed three bytes at a time comes out whole and that reading stops at its last
 * byte, that a length over the limit is refused from the head alone, and that the head is
 * little-endian.
 */
#include "discord_rpc/frame.h"

#include <gtest/gtest.h>

namespace {

std::string frame(std::uint32_t opcode, std::uint32_t length, const std::string& payload) {
  auto head = vl::discord::frame_head(opcode, length);
  return std::string(head.data(), head.size()) + payload;
}

TEST(PresenceFrame, ReadInPiecesUpToTheLimit) {
  std::string big(vl::discord::kMaxFrame, 'x');
  for (const std::string& payload : {std::string(), std::string("{\"a\":1}"), big}) {
    std::string bytes = frame(1, std::uint32_t(payload.size()), payload) + "next";
    vl::discord::FrameReader reader;
    std::size_t used = 0;
    while (reader.wanted() > 0) used += reader.feed(std::string_view(bytes).substr(used, 3));
    EXPECT_TRUE(reader.whole());
    EXPECT_EQ(reader.payload(), payload);
    EXPECT_EQ(bytes.substr(used), "next");  // nothing beyond the frame was taken
  }
  vl::discord::FrameReader over;
  // The head claims one byte over the limit, so feed stops after it and leaves "xyz" untaken.
  EXPECT_EQ(over.feed(frame(1, vl::discord::kMaxFrame + 1, "xyz")), vl::discord::kHeadBytes);
  EXPECT_TRUE(over.too_large());
  EXPECT_EQ(over.wanted(), 0u);
  EXPECT_EQ(frame(0x01020304, 0xa0b0c0d0, ""), std::string("\x04\x03\x02\x01\xd0\xc0\xb0\xa0", 8));
}

}  // namespace
