/*
 * Checks name normalization, the patterns and handle generation, largely through tables of inputs
 * and wanted results. Generated handles end in random characters, so their stem, length and
 * validity are tested instead of the full text.
 */
#include "identity/names.h"

#include <gtest/gtest.h>

#include <set>

namespace vs {
namespace {

std::string repeat(std::string_view s, int n) {
  std::string out;
  while (n-- > 0) out += s;
  return out;
}

TEST(Names, LoginKey) {
  // The no-break space, ideographic space and U+2029 are trimmed as white space. The invalid byte
  // ff comes back as U+FFFD, and a lone "@" leaves an empty key.
  const std::pair<const char*, const char*> cases[] = {
      {"  @Alice ", "alice"},
      {"@@bob", "@bob"},  // two "@" keep one: looked up as an e-mail
      {"\u00a0\u3000ГОСТЬ\u2029", "гость"},
      {"\u200bx", "\u200bx"},  // zero-width space is not white space
      {"ÀÉ", "àé"},
      {"İ", "i"},  // simple per-character mapping
      {"a\xff", "a\xef\xbf\xbd"},
      {"@", ""},
  };
  for (auto [in, want] : cases) EXPECT_EQ(login_key(in), want) << in;
}

TEST(Names, LoginNamePattern) {
  // The row with a line break shows that the pattern must match the whole text, end included.
  const std::pair<std::string, bool> cases[] = {
      {"alice", true},          {"a.b_c-d9", true}, {"ёжик", true},   {repeat("я", 30), true},  // 60 bytes
      {repeat("я", 31), false}, {"ab", false},      {"Alice", false}, {"ali ce", false},
      {"alice\n", false},       {"Ёжик", false},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(login_name_ok(in), want) << in;
}

TEST(Names, HandleLegacyReserved) {
  EXPECT_TRUE(handle_ok("new.name"));
  EXPECT_FALSE(handle_ok("ёжик"));
  EXPECT_FALSE(handle_ok(std::string(31, 'a')));
  EXPECT_TRUE(handle_ok(std::string(30, 'a')));
  EXPECT_TRUE(legacy_name("discord_0123456789abcdef"));
  EXPECT_TRUE(legacy_name("sso_0123456789abcdef0123"));
  // 18 hex digits fall between the two accepted lengths, 16 and 20.
  EXPECT_FALSE(legacy_name("sso_0123456789abcdef01"));
  EXPECT_FALSE(legacy_name("discord_0123456789ABCDEF"));
  for (auto r : {"admin", "гость", "guest", "moderator", "vellomar"}) EXPECT_TRUE(reserved_name(r)) << r;
  EXPECT_FALSE(reserved_name("Admin"));  // callers lower the case first
  EXPECT_FALSE(reserved_name("admins"));
}

TEST(Names, PublicHandle) {
  std::set<std::string> taken = {"bob"};
  // The set is captured by reference, so the name inserted near the end of the test counts as
  // taken too.
  auto is_taken = [&](const std::string& n) { return taken.contains(n); };
  EXPECT_EQ(publicHandle(" @Carol ", is_taken), "carol");
  struct Case {
    const char* preferred;
    std::string stem;
  };
  // "bob" is valid but taken, so it keeps its stem. The others are empty, reserved, not ASCII or
  // in the legacy form, and fall back to "listener".
  const Case cases[] = {
      {"bob", "bob"},
      {"", "listener"},
      {"admin", "listener"},
      {"Вася", "listener"},
      {"discord_0123456789abcdef", "listener"},
  };
  for (const auto& c : cases) {
    auto h = publicHandle(c.preferred, is_taken);
    EXPECT_EQ(h.substr(0, c.stem.size() + 1), c.stem + "_") << c.preferred;
    // The 7 is "_" and six random characters: "bob" gives 10 in all.
    EXPECT_EQ(h.size(), c.stem.size() + 7) << h;
    EXPECT_TRUE(handle_ok(h)) << h;
  }
  // A long taken name is cut to 22 bytes before the suffix: 29 characters at most.
  taken.insert(std::string(30, 'x'));
  auto h = publicHandle(std::string(30, 'x'), is_taken);
  EXPECT_EQ(h.size(), 29u);
  EXPECT_TRUE(h.starts_with(std::string(22, 'x') + "_"));
}

}  // namespace
}  // namespace vs
