/*
 * Runs parse_url over a table of inputs and compares the serialised URL, host and path, or expects
 * a failure. Each row covers one or more rewriting rules, such as dropped default ports, resolved
 * dot segments, number forms of IPv4 and compressed IPv6. A second test fixes the error texts.
 */
#include "vl/url.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* input;
  const char* href;  // nullptr: parse fails
  // A null pointer is compared as an empty string, so this column does not tell an absent host
  // from an empty one.
  const char* host;
  const char* path;
};

// Expected values as a browser's URL parser gives them.
const Case kCases[] = {
    {"https://api.example.test///", "https://api.example.test///", "api.example.test", "///"},
    {"HTTP://EXAMPLE.com:443/a/./b/../c?x=1#f", "http://example.com:443/a/c?x=1#f", "example.com", "/a/c"},
    {"https://u:p@h.test:8443/x", "https://u:p@h.test:8443/x", "h.test", "/x"},
    {"https://h.test:443/x", "https://h.test/x", "h.test", "/x"},
    {"http://localhost/dev\\now", "http://localhost/dev/now", "localhost", "/dev/now"},
    {"http://localhost/x/../dev/%2e/search?q=a", "http://localhost/dev/search?q=a", "localhost", "/dev/search"},
    {"http://localhost/dev/%2E%2e/y", "http://localhost/y", "localhost", "/y"},
    {" \thttps://h/x/ ", "https://h/x/", "h", "/x/"},
    {"http://0x7f.1/", "http://127.0.0.1/", "127.0.0.1", "/"},
    {"https://\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84/\xD0\xBF?\xD1\x8B#\xD1\x8E",
     "https://xn--e1afmkfd.xn--p1ai/%D0%BF?%D1%8B#%D1%8E", "xn--e1afmkfd.xn--p1ai", "/%D0%BF"},
    {"mailto:a@b", "mailto:a@b", nullptr, "a@b"},
    {"http://[::1]:80/", "http://[::1]/", "[::1]", "/"},
    {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/", "[1:0:0:2::3]", "/"},
    {"http://h/a b<>\"`{}", "http://h/a%20b%3C%3E%22%60%7B%7D", "h", "/a%20b%3C%3E%22%60%7B%7D"},
    {"https://h/?a'b c", "https://h/?a%27b%20c", "h", "/"},
    {"socks5://h:1080", "socks5://h:1080", "h", ""},
    {"http://u@h:3128", "http://u@h:3128/", "h", "/"},
    {"https://h/#a b`", "https://h/#a%20b%60", "h", "/"},
    {"::bad", nullptr, nullptr, nullptr},
    {"http://h:65536/", nullptr, nullptr, nullptr},
    {"http://localhost:x/", nullptr, nullptr, nullptr},
    {"https://", nullptr, nullptr, nullptr},
    {"http://192.168.0.257/", nullptr, nullptr, nullptr},
    {"not a url", nullptr, nullptr, nullptr},
};

TEST(Url, MatchesBrowserParsing) {
  for (const auto& c : kCases) {
    auto url = vl::parse_url(c.input);
    // Rows that must fail carry no other expectations, so the rest of the loop body is skipped.
    if (!c.href) {
      EXPECT_FALSE(url.has_value()) << c.input;
      continue;
    }
    // This has to be an ASSERT: the lines below read the value, which does not exist after a
    // failed parse. It ends the whole test, so later rows are not tried.
    ASSERT_TRUE(url.has_value()) << c.input << ": " << url.error().text;
    EXPECT_EQ(url->href(), c.href) << c.input;
    EXPECT_EQ(url->host.value_or(""), c.host ? c.host : "") << c.input;
    EXPECT_EQ(url->pathname(), c.path) << c.input;
  }
}

// The inputs fail at different stages: before any scheme, at the port digits and at the missing
// host. Each must fail, as error() may not be read from a successful result.
TEST(Url, ErrorTextsNameTheReason) {
  EXPECT_EQ(vl::parse_url("::bad").error().text, "relative URL without a base");
  EXPECT_EQ(vl::parse_url("http://h:x/").error().text, "invalid port number");
  EXPECT_EQ(vl::parse_url("https://").error().text, "empty host");
}

}  // namespace
