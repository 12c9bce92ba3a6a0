/*
 * Checks the form writers and parsers against literal byte strings, covering reserved characters,
 * non-ASCII bytes, key order and broken escapes. The lenient and strict parsers get similar bad
 * input, so their different answers can be compared.
 */
#include "vl/form.h"

#include <gtest/gtest.h>

namespace {

TEST(Form, EncodesSortedByKey) {
  EXPECT_EQ(vl::form_encode({{"term", "AC/DC  T.N.T~"}, {"entity", "song"}, {"limit", "20"}, {"ß", "a+b&c=d"}}),
            "entity=song&limit=20&term=AC%2FDC++T.N.T~&%C3%9F=a%2Bb%26c%3Dd");
  EXPECT_EQ(vl::form_encode({{"iiprop", "url|mime"}}), "iiprop=url%7Cmime");
  // The two "b" pairs keep the order 2, 1, which a sort that also compared values would turn
  // round.
  EXPECT_EQ(vl::form_encode({{"b", "2"}, {"a", "1"}, {"b", "1"}}), "a=1&b=2&b=1");
}

TEST(Form, SerialisesAsBrowsersSendForms) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"a b&c", "a+b%26c"},
      {"AZaz09*-._", "AZaz09*-._"},
      {"~+%/?#=", "%7E%2B%25%2F%3F%23%3D"},
      {"\xC3\xA9", "%C3%A9"},
      {std::string("\0\x7F\xFF", 3), "%00%7F%FF"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(vl::form_serialize(c.in), c.out) << c.in;
  EXPECT_EQ(vl::form_serialize(vl::FormPairs{{"q", "a b"}, {"limit", "25"}, {"", "="}}), "q=a+b&limit=25&=%3D");
  // What is written reads back as the same bytes.
  std::string all;
  // Covers the separators, "%" and "+" themselves. The two bytes added next are valid UTF-8, since
  // parse_form would replace a lone high byte.
  for (int c = 1; c < 128; ++c) all += char(c);
  all += "\xC3\xA9";
  EXPECT_EQ(vl::parse_form("v=" + vl::form_serialize(all)).at(0).second, all);
}

TEST(Form, BrowserDecodingKeepsOrderAndReplacesBadBytes) {
  // The empty part between "&&" yields no pair, hence five.
  auto pairs = vl::parse_form("q=a&q=b+c&x=%FF&&src=%7E&bad=%zz%4");
  ASSERT_EQ(pairs.size(), 5u);
  EXPECT_EQ(pairs[1].second, "b c");
  EXPECT_EQ(pairs[2].second, "\xEF\xBF\xBD");
  EXPECT_EQ(pairs[3].second, "~");
  EXPECT_EQ(pairs[4].second, "%zz%4");
}

TEST(Form, StrictDecodingDropsBrokenPairs) {
  // "bare" has no "=" and is kept with an empty value.
  auto pairs = vl::parse_form_strict("a=%41+b&bad=%zz&cut=%4&semi;x=1&raw=%FF&bare");
  vl::FormPairs want = {{"a", "A b"}, {"raw", "\xFF"}, {"bare", ""}};
  EXPECT_EQ(pairs, want);
  std::string out;
  EXPECT_TRUE(vl::unescape("/a%2Fb+c", out, false));
  EXPECT_EQ(out, "/a/b+c");
  EXPECT_FALSE(vl::unescape("%G0", out, false));
}

}  // namespace
