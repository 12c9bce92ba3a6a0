/*
 * Tables and single cases fix the edge behaviour of trim, lower and characters, above all for
 * non-ASCII blanks and bytes that are not UTF-8.
 */
#include "vl/text.h"

#include <gtest/gtest.h>

namespace vl::text {

TEST(Text, TrimUsesUnicodeWhiteSpace) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  90 ", "90"},
      {"\t\n\v\f\r x \r\n", "x"},
      {"\u00a0\u2003name\u3000\u2028\u2029", "name"},
      {"\u0085a b\u00a0", "a b"},
      {"\u200bx\u200b", "\u200bx\u200b"},  // zero-width space is not white space
      {"   ", ""},
      {"\xff  ", "\xff"},  // an invalid byte is kept and stops nothing
      {" a\xff ", "a\xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(Text, LowerIsPerCodePoint) {
  EXPECT_EQ(lower("ALICE"), "alice");
  EXPECT_EQ(lower("ПЁТР"), "пётр");
  // The simple mapping gives one code point, without the combining dot that full case mapping
  // adds.
  EXPECT_EQ(lower("\u0130"), "i");
  EXPECT_EQ(lower("a\xffZ"), "a\uFFFDz");
}

TEST(Text, CharactersCountCodePointsAndInvalidBytes) {
  EXPECT_EQ(characters(""), 0u);
  EXPECT_EQ(characters("abc"), 3u);
  EXPECT_EQ(characters("жжж"), 3u);
  // The literal is split because a directly following "a" would be read as another digit of the
  // \xfe escape.
  EXPECT_EQ(characters("\xff\xfe"
                       "a"),
            3u);
  // Four bytes, one code point.
  EXPECT_EQ(characters("\xf0\x9f\x8e\xb5"), 1u);
}

}  // namespace vl::text
