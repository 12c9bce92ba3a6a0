/*
 * Runs plain_mail over a table of addresses with the wanted answers and prints the address when
 * one differs.
 */
#include "identity/mail.h"

#include <gtest/gtest.h>

#include <string>

namespace vs {
namespace {

TEST(Mail, PlainAddressOnly) {
  // The two long rows sit on either side of the limit: 64 + 1 + 189 is 254 bytes and passes, while
  // 64 + 1 + 190 is 255 and fails.
  const std::pair<std::string, bool> cases[] = {
      {"a@b.c", true},
      {"first.last+tag@mail.example", true},
      {"почта@пример.рф", true},
      {"!#$%&'*+-/=?^_`{|}~@x", true},
      {"x <a@b.c>", false},
      {"<a@b.c>", false},
      {"a@b.c (home)", false},
      {"\"a b\"@c.d", false},
      {"a b@c.d", false},
      {".a@b.c", false},
      {"a.@b.c", false},
      {"a..b@c.d", false},
      {"a@b..c", false},
      {"a@", false},
      {"@b.c", false},
      {"a@b@c", false},
      {"", false},
      {"a\xff@b.c", false},
      {"a@[1.2.3.4]", false},
      {std::string(64, 'a') + "@" + std::string(189, 'b'), true},  // 254 bytes
      {std::string(64, 'a') + "@" + std::string(190, 'b'), false},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(plain_mail(in), want) << in;
}

}  // namespace
}  // namespace vs
