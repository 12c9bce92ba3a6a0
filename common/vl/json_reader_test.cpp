/*
 * Checks which texts the JSON reader accepts, whether the value it builds equals the library's own
 * parse, and how many values it reports, refused documents included. The nesting cases spell out
 * 128 and 129, so changing kMaxJsonDepth breaks them, while the count case follows kMaxJsonValues.
 */
#include "vl/json_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The 1 in the middle opens no container, so nested(2) gives [[1]], which is two levels deep.
std::string nested(int levels, const char* open = "[", const char* close = "]") {
  std::string s;
  for (int i = 0; i < levels; ++i) s += open;
  s += "1";
  for (int i = 0; i < levels; ++i) s += close;
  return s;
}

TEST(JsonReader, ExactlyOneValueWithinTheNestingLimit) {
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {nested(128), true},
      {nested(129), false},
      {std::string(128, '[') + std::string(128, ']'), true},
      {std::string(129, '[') + std::string(129, ']'), false},
      {"{\"a\":" + nested(127) + "}", true},
      {"{\"a\":" + nested(128) + "}", false},
      {nested(100000), false},
      {" \t\r\n{\"a\":1} \n", true},
      {"{} \v", false},  // not JSON whitespace, even at the end
      {"", false},
      {" ", false},
      {"{} {}", false},
      {"[1],", false},
      {"{\"a\":1", false},
      {"nul", false},
      {"\xEF\xBB\xBF{}", false},
      {"\"\xFF\"", false},
      {"[1,]", false},
      {"{\"a\":1}x", false},
  };
  // Only the first 40 bytes are printed, as the deepest case is 200001 bytes long.
  for (const auto& c : cases) EXPECT_EQ(vl::read_json(c.text).has_value(), c.ok) << c.text.substr(0, 40);
}

TEST(JsonReader, BuildsTheSameValueAsTheLibrary) {
  const std::string doc =
      R"({"data":[{"id":42,"title":"Ünï \"q\" / \u00e9","n":-1,"f":4.2,"e":1e3,"big":18446744073709551615,)"
      R"("over":18446744073709551616,"z":-0,"t":true,"nil":null,"o":{},"a":[[],[{}]]}],"k":1,"k":2})";
  auto got = vl::read_json(doc);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, nlohmann::json::parse(doc));
  EXPECT_EQ((*got)["k"], 2) << "a repeated member keeps its last value";
  const auto& item = (*got)["data"][0];
  EXPECT_TRUE(item["id"].is_number_unsigned());
  EXPECT_TRUE(item["big"].is_number_unsigned());
  EXPECT_FALSE(item["n"].is_number_unsigned());
  // A minus sign makes the number a signed integer, even for -0.
  EXPECT_FALSE(item["z"].is_number_unsigned());
  EXPECT_TRUE(item["e"].is_number_float());
  // One past the largest unsigned 64-bit value no longer fits an integer and is read as a float.
  EXPECT_TRUE(item["over"].is_number_float());
}

TEST(JsonReader, CountsTheValuesItRead) {
  struct Case {
    std::string text;
    std::size_t values;
  };
  const Case cases[] = {
      {"[1,{},[],\"a\",{\"k\":null}]", 7},
      {"[1,2", 3},  // a broken document counts what it read
      {"[]", 1},
      {"", 0},
  };
  for (const auto& c : cases) {
    // No case expects 99, so a call that left the count untouched would fail, even for the empty
    // text.
    std::size_t values = 99;
    vl::read_json(c.text, &values);
    EXPECT_EQ(values, c.values) << c.text;
  }
  // A document over the limit is refused at the value past it.
  std::string many = "[0";
  // The array is itself the first value, so the 200000th zero is value 200001 and reading stops
  // there.
  for (std::size_t i = 1; i < vl::kMaxJsonValues + 10; ++i) many += ",0";
  many += "]";
  std::size_t values = 0;
  EXPECT_FALSE(vl::read_json(many, &values));
  EXPECT_EQ(values, vl::kMaxJsonValues + 1);
  EXPECT_TRUE(vl::read_json_prefix("{\"a\":[1]} x", &values));
  // The object, the array and the 1 make three; the key is not a value and the x is never reached.
  EXPECT_EQ(values, 3u);
}

}  // namespace
