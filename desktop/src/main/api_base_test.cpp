/*
 * Table tests for the two ways an API base is read, from a VELLOMAR_API value and from the server
 * child's first line, plus the check that recognises sign-in links. A row expects either an exact
 * base or an exact refusal text, and no process is started.
 */
#include "main/api_base.h"

#include <gtest/gtest.h>

#include "main/app.h"

namespace {

using vl::platform::LineRead;
using vl::platform::LineStatus;

TEST(ApiOverride, AcceptsHttpsOrLoopbackAndStripsTrailingSlashes) {
  struct Case {
    const char* value;
    const char* base;  // nullptr: refused with the text below
    const char* error;
  };
  // The base is the text as written, so capitals in scheme and host survive even though the parsed
  // scheme matches https. The exact loopback address passes with other schemes too.
  const Case cases[] = {
      {"https://api.example.test///", "https://api.example.test", nullptr},
      {"https://h/x/", "https://h/x", nullptr},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080", nullptr},
      {"ftp://127.0.0.1/", "ftp://127.0.0.1", nullptr},
      {"HTTPS://Example.test", "HTTPS://Example.test", nullptr},
      {"http://localhost:8080", nullptr, "VELLOMAR_API requires HTTPS"},
      {"http://127.0.0.2:8080", nullptr, "VELLOMAR_API requires HTTPS"},
      {"::bad", nullptr, "relative URL without a base"},
  };
  for (const auto& c : cases) {
    auto r = vl::shell::api_from_override(c.value);
    if (c.base) {
      ASSERT_TRUE(r.has_value()) << c.value;
      EXPECT_EQ(*r, c.base);
    } else {
      ASSERT_FALSE(r.has_value()) << c.value;
      EXPECT_EQ(r.error().text, c.error);
    }
  }
}

TEST(ListenLine, TakesTheTrimmedLoopbackLineOnly) {
  struct Case {
    LineRead read;
    const char* base;
    const char* error;
  };
  // Trailing blanks are trimmed but a leading one fails the prefix test. A good beginning does not
  // help when the status is too_long, and a bad byte after the right prefix gets the UTF-8 text.
  const Case cases[] = {
      {{LineStatus::line, "http://127.0.0.1:5555\n"}, "http://127.0.0.1:5555", nullptr},
      {{LineStatus::line, "http://127.0.0.1:5555\r\n"}, "http://127.0.0.1:5555", nullptr},
      {{LineStatus::line, "http://127.0.0.1:5555"}, "http://127.0.0.1:5555", nullptr},
      {{LineStatus::line, "http://localhost:5555\n"}, nullptr, "API startup failed"},
      {{LineStatus::line, " http://127.0.0.1:5555\n"}, nullptr, "API startup failed"},
      {{LineStatus::eof, ""}, nullptr, "API startup failed"},
      {{LineStatus::timeout, ""}, nullptr, "API startup failed"},
      {{LineStatus::too_long, "http://127.0.0.1:1"}, nullptr, "API startup failed"},
      {{LineStatus::line, "http://127.0.0.1:\xff\n"}, nullptr, "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto r = vl::shell::api_from_listen_line(c.read);
    if (c.base) {
      ASSERT_TRUE(r.has_value()) << c.read.text;
      EXPECT_EQ(*r, c.base);
    } else {
      ASSERT_FALSE(r.has_value()) << c.read.text;
      EXPECT_EQ(r.error().text, c.error);
    }
  }
}

TEST(LoginLink, OnlyShortLinksOfTheExactPrefix) {
  std::string ok = "vellomar://login?id=A&code=12345678";
  EXPECT_TRUE(vl::shell::is_login_link(ok));
  // The prefix has 17 characters, so this link is 159 long, the longest accepted; one more letter
  // reaches the limit of 160, which is itself refused.
  std::string at159 = "vellomar://login?" + std::string(159 - 17, 'a');
  std::string at160 = at159 + "a";
  EXPECT_TRUE(vl::shell::is_login_link(at159));
  EXPECT_FALSE(vl::shell::is_login_link(at160));
  // The prefix is matched with case, and its "?" is part of it.
  EXPECT_FALSE(vl::shell::is_login_link("VELLOMAR://login?id=A"));
  EXPECT_FALSE(vl::shell::is_login_link("vellomar://login/id=A"));
  EXPECT_FALSE(vl::shell::is_login_link("/usr/bin/vellomar"));
}

}  // namespace
