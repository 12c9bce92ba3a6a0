#include "main/front.h"

#include <gtest/gtest.h>

#include "identity/signin.h"

namespace vs {
namespace {

TEST(Origins, Table) {
  struct Case {
    const char* origin;
    bool local;
    bool pub;
  } cases[] = {
      {"vlui://localhost", true, true},          {"http://vlui.localhost", true, true},
      {"https://vlui.localhost", true, true},    {"http://127.0.0.1:5173", true, false},
      {"http://localhost:5173", true, false},    {"HTTP://localhost:5173", false, false},
      {"http://localhost:5173/", false, false},  {"vlui://LOCALHOST", false, false},
      {"https://vlui.localhost/", false, false}, {"http://evil.test", false, false},
      {"http://localhost:5174", false, false},   {"null", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(origin_admitted(c.origin, false), c.local) << c.origin;
    EXPECT_EQ(origin_admitted(c.origin, true), c.pub) << c.origin;
  }
}

TEST(Slug, Pattern) {
  struct Case {
    const char* path;
    bool ok;
  } cases[] = {
      {"/0123456789abcdef-01234567", true},  {"/0123456789abcdef-01234567/", true},
      {"/0123456789ABCDEF-01234567", false}, {"/0123456789abcdef-01234567//", false},
      {"/0123456789abcdef01234567", false},  {"/0123456789abcde-012345678", false},
      {"0123456789abcdef-01234567/", false}, {"/0123456789abcdef-0123456g", false},
  };
  for (const auto& c : cases) EXPECT_EQ(slug_path(c.path), c.ok) << c.path;
}

}  // namespace
}  // namespace vs
