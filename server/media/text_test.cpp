#include "media/text.h"

#include <gtest/gtest.h>

namespace vs::tracks {
namespace {

TEST(Normal, JoinsWordsNormalisesAndLowers) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  Hello \t World\n", "hello world"},
      {"A\u00A0B\u2003C\u2028D\u3000E\u0085F", "a b c d e f"},  // no-break, em and ideographic spaces
      {"A\u200BB", "a\u200Bb"},                                 // zero-width space is no white space
      {"Cafe\u0301", "caf\u00E9"},                              // NFC
      {"\u0130STANBUL", "istanbul"},                            // simple lower-case mapping
      {"\u041F\u0420\u0418\u0412\u0415\u0422", "\u043F\u0440\u0438\u0432\u0435\u0442"},
      {"a\xFF b", "a\uFFFD b"},  // an invalid byte reads as U+FFFD
      {"", ""},
      {" \t ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(normal(c.in), c.out) << c.in;
}

TEST(Equals, NeedsTheSameNonEmptyNormalForm) {
  EXPECT_TRUE(equals("  THE  Band ", "the band"));
  EXPECT_FALSE(equals("", ""));
  EXPECT_FALSE(equals("  ", "\t"));
  EXPECT_FALSE(equals("the band", "the bend"));
}

}  // namespace
}  // namespace vs::tracks
