/*
 * Pins down the exact text the JSON writer produces and which inputs the reader accepts or
 * refuses. The reader returns an empty string on success and a message otherwise, so the tests
 * compare its result with "". Reading is tried on a small local record, writing on single values
 * and on the store's records, where key order and null against [] are part of the expected text.
 * The last test joins both directions: a store is written, read back and written again, and the
 * two texts must agree.
 */
#include "json/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "store/records.h"

namespace vs {
namespace {

// Has a field for each kind of value the reading tests need. Count and X both take numbers but
// differ in rules: 1e2 is accepted for X and refused for Count.
struct Small {
  std::string Name;
  std::int64_t Count = 0;
  double X = 0;
  bool On = false;
  std::optional<std::vector<std::string>> IDs;
  std::optional<std::map<std::string, std::int64_t>> Privacy;
  // Hands over each key with a reference to its member, so a visitor can fill the record as well
  // as look at it. A key not listed here is unknown, and strict reading refuses it.
  template <class V>
  void fields(V& v) {
    v("Name", Name);
    v("Count", Count);
    v("X", X);
    v("On", On);
    v("IDs", IDs);
    v("Privacy", Privacy);
  }
};

TEST(JsonWrite, StringsEscapeLikeTheClientsExpect) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {"line\nfeed\r\ttab", R"("line\nfeed\r\ttab")"},
      {std::string("nul\0bell\x07\x1f", 10), R"("nul\u0000bell\u0007\u001f")"},
      {"\b\f", R"("\u0008\u000c")"},
      {"back\\slash /", R"("back\\slash /")"},
      {"\xE2\x80\xA8 \xE2\x80\xA9", R"("\u2028 \u2029")"},
      {"Привет ✓ 😀", "\"Привет ✓ 😀\""},
      {"bad \xff byte", R"("bad \ufffd byte")"},
      {"cut \xE2\x80", R"("cut \ufffd\ufffd")"},
      {"overlong \xC0\xAF", R"("overlong \ufffd\ufffd")"},
      {"surrogate \xED\xA0\x80", R"("surrogate \ufffd\ufffd\ufffd")"},
      {"\x7f", "\"\x7f\""},
  };
  for (const auto& c : cases) EXPECT_EQ(json::write(c.in), c.out) << c.in;
}

TEST(JsonWrite, NumbersTakeTheShortestForm) {
  // The exponent form starts at 1e21 and below 1e-6: 1e20 is written out in full and 1e-6 is
  // 0.000001, but 1e-7 stays 1e-7. The sum 0.1 + 0.2 needs all 17 digits to read back as the same
  // double.
  struct Case {
    double in;
    const char* out;
  } cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {3600, "3600"},
      {0.5, "0.5"},
      {1.5, "1.5"},
      {3.030204, "3.030204"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e-10, "1.5e-10"},
      {-2.5e300, "-2.5e+300"},
      {0.1 + 0.2, "0.30000000000000004"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::write(c.in), c.out) << c.out;
  // The smallest value is built by subtraction because 9223372036854775808 without its sign does
  // not fit a signed 64-bit literal.
  EXPECT_EQ(json::write(std::int64_t(-9223372036854775807LL - 1)), "-9223372036854775808");
}

TEST(JsonWrite, RecordsInDeclarationOrderNeverFilledListsAsNull) {
  Account a;
  a.Name = "alice";
  std::string out = json::write(a.Library);
  EXPECT_EQ(out,
            R"({"Revision":0,"Artists":null,"Likes":null,"Albums":null,"Tracks":null,"Lists":null,"Privacy":null})");
  // Now the list is present but empty, which must be written as [] and not as null.
  a.Library.Artists.emplace();
  // Keys come out in byte order, whatever the order here: "Zed" (5A) before "a" (61), and the
  // two-byte letter (C3) last.
  a.Library.Privacy = std::map<std::string, std::int64_t>{{"stats", 1}, {"Zed", 2}, {"\xc3\xa9", 0}, {"a", 0}};
  out = json::write(a.Library);
  EXPECT_EQ(out,
            "{\"Revision\":0,\"Artists\":[],\"Likes\":null,\"Albums\":null,\"Tracks\":null,\"Lists\":null,"
            "\"Privacy\":{\"Zed\":2,\"a\":0,\"stats\":1,\"\xc3\xa9\":0}}");
  SharedTrack t{"vl:1", "T", "A", "", "FLAC", 48000, 16, 3};
  EXPECT_EQ(
      json::write(t),
      R"({"ID":"vl:1","Title":"T","Artist":"A","Album":"","Format":"FLAC","SampleRate":48000,"Bits":16,"duration":3})");
}

TEST(JsonRead, AcceptedBodies) {
  struct Case {
    const char* in;
    const char* name;
    std::int64_t count;
    double x;
    bool on;
  } cases[] = {
      {R"({"Name":"a","Count":2,"X":1.5,"On":true})", "a", 2, 1.5, true},
      {R"({"name":"a","COUNT":2,"x":1e2,"oN":true})", "a", 2, 100, true},
      {R"({"Name":"first","Name":"last"})", "last", 0, 0, false},
      {R"({"name":"folded","Name":"exact"})", "exact", 0, 0, false},
      {R"( {"Name":null,"Count":null,"X":null,"On":null} )", "", 0, 0, false},
      {"null", "", 0, 0, false},
      {R"({"Count":-9223372036854775808,"X":1e-400})", "", INT64_MIN, 0, false},
      {R"({"Name":"\u0041\ud83d\ude00\ud800x"})", "A\xF0\x9F\x98\x80\xEF\xBF\xBDx", 0, 0, false},
      {"{\"Name\":\"raw \xff\"}", "raw \xEF\xBF\xBD", 0, 0, false},
      {"{\"Name\":\"\\/\\b\"}", "/\b", 0, 0, false},
  };
  for (const auto& c : cases) {
    // A fresh record for each case, so fields that are null or absent show their defaults and not
    // the values of the case before.
    Small s;
    EXPECT_EQ(json::read(c.in, s, true), "") << c.in;
    EXPECT_EQ(s.Name, c.name) << c.in;
    EXPECT_EQ(s.Count, c.count) << c.in;
    EXPECT_EQ(s.X, c.x) << c.in;
    EXPECT_EQ(s.On, c.on) << c.in;
  }
}

TEST(JsonRead, RefusedBodies) {
  // Too large is an error where too small was not: 1e400 is refused though 1e-400 is accepted.
  // 9223372036854775808 is one above the largest Count, and 1e2 is refused for Count by its form,
  // although its value is whole.
  const char* cases[] = {
      "",
      "{",
      R"({"Name":"a"} {})",
      R"({"Name":"a"}x)",
      R"({"Unknown":1})",
      R"({"Count":1.5})",
      R"({"Count":1e2})",
      R"({"Count":9223372036854775808})",
      R"({"Count":"1"})",
      R"({"X":1e400})",
      R"({"X":-1e400})",
      R"({"X":01})",
      R"({"X":.5})",
      R"({"X":NaN})",
      R"({"Name":1})",
      R"({"On":"true"})",
      R"({"IDs":"a"})",
      R"({"IDs":[1]})",
      R"({"Privacy":{"a":"b"}})",
      R"({"Privacy":[]})",
      R"({"Name":"a",})",
      R"({,"Name":"a"})",
      R"({"Name" "a"})",
      "{\"Name\":\"tab\there\"}",
      R"({"Name":"bad \x"})",
      R"([])",
      R"("text")",
      R"({'Name':'a'})",
      "nul",
  };
  for (const char* c : cases) {
    Small s;
    // Only the refusal is checked, not its wording or what the record holds afterwards.
    EXPECT_NE(json::read(c, s, true), "") << c;
  }
}

TEST(JsonRead, NullsListsAndMaps) {
  Small s;
  // The key "b" comes twice; the later 3 replaces the 1, as with repeated fields of a record.
  ASSERT_EQ(json::read(R"({"IDs":[],"Privacy":{"b":1,"a":2,"b":3}})", s, true), "");
  ASSERT_TRUE(s.IDs.has_value());
  EXPECT_TRUE(s.IDs->empty());
  EXPECT_EQ(json::write(*s.Privacy), R"({"a":2,"b":3})");
  // The record still holds the list and map read above, so this shows that null clears them and
  // does not merely leave them alone.
  ASSERT_EQ(json::read(R"({"IDs":null,"Privacy":null})", s, true), "");
  EXPECT_FALSE(s.IDs.has_value());
  EXPECT_FALSE(s.Privacy.has_value());
  // Any key is allowed inside a map, even in strict mode.
  ASSERT_EQ(json::read(R"({"Privacy":{"Unknown":1}})", s, true), "");
}

TEST(JsonRead, LenientModeSkipsUnknownKeysOfAnyShape) {
  Small s;
  // The "}" inside a string must not end the skipped object early, or "Name" would be lost.
  EXPECT_EQ(json::read(R"({"Extra":{"a":[1,{"b":null}],"c":"}"},"Name":"kept","More":[[],{}]})", s, false), "");
  EXPECT_EQ(s.Name, "kept");
  // A skipped value must still be well-formed JSON.
  EXPECT_NE(json::read(R"({"Extra":[1,}],"Name":"x"})", s, false), "");
}

TEST(JsonRead, DeepNestingIsRefusedNotACrash) {
  Small s;
  // Lenient mode matters here: strict mode would refuse "Extra" as unknown, and the depth would
  // prove nothing. The limit lies somewhere between the 100 levels accepted below and these
  // 200000, which could exhaust the stack of a recursive reader.
  std::string deep = "{\"Extra\":" + std::string(200000, '[') + std::string(200000, ']') + "}";
  EXPECT_NE(json::read(deep, s, false), "");
  std::string fine = "{\"Extra\":" + std::string(100, '[') + std::string(100, ']') + "}";
  EXPECT_EQ(json::read(fine, s, false), "");
}

TEST(JsonRoundTrip, StoreSurvivesWritingAndReading) {
  Store st;
  st.Users.emplace();
  Account& a = (*st.Users)["al<i>ce"];
  a.Name = "al<i>ce";
  // Values likely to suffer on the way: fractions, a negative and one that needs an exponent.
  a.Profile.Avatar = {"id", 0.25, -3.5, 1e-7};
  a.Library.Tracks = std::vector<Track>{{"dz:1", "T\u2028", "A&B", ""}};
  a.Library.Lists = std::vector<Playlist>{{"mix", std::vector<std::string>{"dz:1"}}};
  // Present but empty, so it must return as [] and not as null.
  a.Friends = std::vector<std::string>{};
  st.Messages = std::vector<Message>{{"al<i>ce", "hi", "r", 1700000000000}};
  std::string once = json::write(st);
  Store back;
  ASSERT_EQ(json::read(once, back, false), "");
  // Comparing texts also catches a field that is written but not read back, since it would come
  // out with its default.
  EXPECT_EQ(json::write(back), once);
}

}  // namespace
}  // namespace vs
