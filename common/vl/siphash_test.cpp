#include "vl/siphash.h"

#include <gtest/gtest.h>

// Known answers of SipHash-1-3 with the zero key: a short tail, one whole
// block, and several blocks with a tail.
TEST(Siphash, KnownAnswers) {
  EXPECT_EQ(vl::siphash13("abc\xff"), 0xef09e0f4895a251dULL);
  EXPECT_EQ(vl::siphash13("12345678"), 0x3489982430560a87ULL);
  std::string long_text;
  for (int i = 0; i < 3; ++i) long_text += "0123456789abcdefX";
  EXPECT_EQ(vl::siphash13(long_text), 0x647d6f3e3390543aULL);
}
