/*
 * Pins the text that record lists are written as, and the results of lookups that miss. The texts
 * are compared exactly where their form is fixed, and read back where only the value and kind of a
 * number matter.
 */
#include "catalog/records.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

TEST(Records, WrittenCompactInMemberOrder) {
  // Members are set in the reverse of the expected order, so insertion order cannot pass. Capitals
  // sort before small letters in byte order, which puts "Title" ahead of "art".
  json track;
  track["link"] = "https://x.test/a/b";
  track["duration"] = 224u;
  track["art"] = nullptr;
  track["Title"] = "Трек \"1\"\n";
  track["ID"] = "dz:1";
  track["Artist"] = json::parse("[1,{\"b\":2,\"a\":true}]");
  track["Album"] = -7;
  json artist;
  artist["name"] = "";
  artist["fans"] = 0u;
  artist["art"] = "";
  EXPECT_EQ(vl::catalog::write_list({track, artist}),
            R"([{"Album":-7,"Artist":[1,{"a":true,"b":2}],"ID":"dz:1","Title":"Трек \"1\"\n","art":null,)"
            R"("duration":224,"link":"https://x.test/a/b"},{"art":"","fans":0,"name":""}])");
  EXPECT_EQ(vl::catalog::write_list({}), "[]");
}

TEST(Records, NumbersKeepTheirKind) {
  // Integers without fraction; other numbers in the shortest text that reads back the same.
  const char* in = "[0,18446744073709551615,-9223372036854775808,42.0,4.2,1e3,1e21,0.1,-0.5]";
  auto out = vl::catalog::write_list({json::parse(in)});
  // The 48 characters end at "42", so the integers are checked digit by digit while the spelling
  // of the fractional numbers stays open.
  EXPECT_EQ(out.substr(0, 48), "[[0,18446744073709551615,-9223372036854775808,42");
  // The input array was itself the only record, so the list wraps it once more and [0] takes it
  // out again.
  auto back = json::parse(out)[0];
  auto want = json::parse(in);
  ASSERT_EQ(back.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    // The kind is compared as well because 42 and 42.0 are equal as doubles: a lost fraction would
    // pass the value check alone.
    EXPECT_EQ(back[i].type(), want[i].type()) << i;
    EXPECT_EQ(back[i].get<double>(), want[i].get<double>()) << i;
  }
}

TEST(Records, LookupsNeverThrow) {
  auto v = json::parse(R"({"a":[{"b":"x"},7],"n":5,"s":"5","m":-5,"f":5.0,"e":5e0,"big":18446744073709551615})");
  struct Case {
    const char* pointer;
    json want;
  };
  // "/a/2" is one past the two elements, "/n/0" steps into a number, "/zz/0" goes on after a
  // missing name, and the empty pointer is the whole document.
  const Case cases[] = {
      {"/a/0/b", "x"},    {"/a/1", 7},        {"/a/2", nullptr},
      {"/a/01", nullptr}, {"/a/-1", nullptr}, {"/a/x", nullptr},
      {"/n/0", nullptr},  {"/zz/0", nullptr}, {"", v},
  };
  for (const auto& c : cases) EXPECT_EQ(vl::catalog::at_pointer(v, c.pointer), c.want) << c.pointer;
  EXPECT_TRUE(vl::catalog::member(v, "zz").is_null());
  EXPECT_TRUE(vl::catalog::member(v["a"], "b").is_null());
  EXPECT_TRUE(vl::catalog::member(json("s"), "b").is_null());

  EXPECT_EQ(vl::catalog::unsigned_integer(v["n"]), 5u);
  EXPECT_EQ(vl::catalog::unsigned_integer(v["big"]), 18446744073709551615u);
  // In order: a number as text, a negative, a fraction, an exponent and an absent member. 5.0 and
  // 5e0 are refused although their value is whole.
  for (const char* k : {"s", "m", "f", "e", "zz"})
    EXPECT_FALSE(vl::catalog::unsigned_integer(vl::catalog::member(v, k))) << k;
  EXPECT_FALSE(vl::catalog::unsigned_integer(json::parse("-0")));
  EXPECT_EQ(vl::catalog::as_text(v["s"]), "5");
  EXPECT_FALSE(vl::catalog::as_text(v["n"]));
}

TEST(Records, ReplaceAllLeftToRightWithoutOverlap) {
  EXPECT_EQ(vl::catalog::replace_all("a/100x100bb/100x100bb.jpg", "100x100bb", "400x400bb"),
            "a/400x400bb/400x400bb.jpg");
  // Three signs hold one match of two; the third is left over and stays.
  EXPECT_EQ(vl::catalog::replace_all("%%%", "%%", "400x400"), "400x400%");
  EXPECT_EQ(vl::catalog::replace_all("none", "%%", "x"), "none");
  EXPECT_EQ(vl::catalog::replace_all("", "%%", "x"), "");
}

}  // namespace
