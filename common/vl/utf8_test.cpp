#include "vl/utf8.h"

#include <gtest/gtest.h>

TEST(Utf8, FirstCharsCountsScalarValuesNotBytes) {
  struct Case {
    const char* text;
    std::size_t n;
    const char* want;
  };
  for (auto c : {Case{"abc", 2, "ab"}, Case{"abc", 5, "abc"}, Case{"", 3, ""}, Case{"жёлтый", 3, "жёл"},
                 Case{"a€😀b", 3, "a€😀"}, Case{"😀", 0, ""},
                 // A sequence cut short by the end of the text is kept as far as it goes.
                 Case{"a\xF0\x9F", 2, "a\xF0\x9F"}})
    EXPECT_EQ(vl::first_chars(c.text, c.n), c.want) << c.text << " " << c.n;
}
