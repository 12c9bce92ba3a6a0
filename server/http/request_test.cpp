/*
 * Checks target and query decoding, the limits on JSON bodies, and the form of answers, tokens and
 * digests. Most cases run as table rows through the public functions, with no server or network
 * involved.
 */
#include "http/request.h"

#include <gtest/gtest.h>

namespace vs {
namespace {

// A plus sign stays a plus in a path, unlike in a query, and "%2F" decodes to a slash. An absolute
// target loses its host, and a fragment is cut off.
TEST(Target, PathIsDecodedQueryKeepsOrder) {
  struct Case {
    const char* target;
    bool ok;
    const char* path;
  } cases[] = {
      {"/library", true, "/library"},
      {"/libr%61ry", true, "/library"},
      {"/a+b%20c", true, "/a+b c"},
      {"/a%2Fb", true, "/a/b"},
      {"/bad%zz", false, ""},
      {"/cut%4", false, ""},
      {"http://host:1/x?y=1", true, "/x"},
      {"/x#frag", true, "/x"},
  };
  for (const auto& c : cases) {
    Request r;
    EXPECT_EQ(parse_target(c.target, r), c.ok) << c.target;
    if (c.ok) {
      EXPECT_EQ(r.path, c.path) << c.target;
    }
  }
}

// One string packs in the rules: the first "b" wins, a key may itself be escaped or empty, and a
// bare key counts as present. The pairs with a broken escape or a semicolon vanish without
// spoiling the rest.
TEST(Query, DecodingRules) {
  auto q = parse_query("b=2&a=1&b=3&plus=a+b%2B&empty=&bare&bad=%zz&semi;x=1&%41=A&=v");
  EXPECT_EQ(q.get("b"), "2");
  EXPECT_EQ(q.get("a"), "1");
  EXPECT_EQ(q.get("plus"), "a b+");
  EXPECT_TRUE(q.has("empty"));
  EXPECT_TRUE(q.has("bare"));
  EXPECT_FALSE(q.has("bad"));
  EXPECT_FALSE(q.has("semi"));
  EXPECT_FALSE(q.has("semi;x"));
  EXPECT_EQ(q.get("A"), "A");
  EXPECT_TRUE(q.has(""));
  EXPECT_FALSE(q.has("missing"));
}

struct Body {
  std::string Name;
  template <class V>
  void fields(V& v) {
    v("Name", Name);
  }
};

// The object {"Name":"a"} is 12 bytes long, so padding of the limit less 12 lands exactly on the
// limit and passes, while less 11 is one byte over and fails.
TEST(Read, BodyRules) {
  struct Case {
    std::string body;
    bool ok;
  } cases[] = {
      {R"({"name":"a"})", true},
      {"null", true},
      {R"({"Name":"a"}  )", true},
      {R"({"Name":"a"}{})", false},
      {R"({"Other":1})", false},
      {"", false},
      {std::string(kMaxBodyBytes - 12, ' ') + R"({"Name":"a"})", true},
      {std::string(kMaxBodyBytes - 11, ' ') + R"({"Name":"a"})", false},
  };
  for (const auto& c : cases) {
    Request req;
    req.body = c.body;
    Response res;
    Body b;
    EXPECT_EQ(read(req, res, b), c.ok) << c.body.substr(0, 40);
    if (!c.ok) {
      EXPECT_EQ(res.status, 400);
      EXPECT_EQ(res.body, "Некорректные данные\n");
      EXPECT_EQ(res.get("Content-Type"), "text/plain; charset=utf-8");
      EXPECT_EQ(res.get("X-Content-Type-Options"), "nosniff");
    }
  }
  // The body is small and valid, so the flag alone causes the refusal.
  Request flagged;
  flagged.body = "{}";
  flagged.body_too_large = true;
  Response res;
  Body b;
  EXPECT_FALSE(read(flagged, res, b));
}

TEST(Ok, JsonWithLineFeed) {
  Response res;
  res.set("Cache-Control", "no-store");
  ok(res, std::string("a<b"));
  EXPECT_EQ(res.status, 200);
  // "<" is written as an escape in the JSON text.
  EXPECT_EQ(res.body, "\"a\\u003cb\"\n");
  EXPECT_EQ(res.get("Content-Type"), "application/json");
  EXPECT_EQ(res.get("Cache-Control"), "no-store");
}

TEST(Token, FormsAndDigests) {
  auto t = token();
  EXPECT_EQ(t.size(), 48u);
  EXPECT_NE(t, token());
  EXPECT_EQ(digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace vs
