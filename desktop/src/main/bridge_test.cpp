/*
 * Tests the bridge against the real command table. Arguments are first decoded on their own and
 * the full refusal text is compared. Two whole calls follow, one refused on the calling thread and
 * one from a worker. Last, the page's interface file is read as text and compared with the table.
 * No command body runs, since both calls are refused before reaching one.
 */
#include "main/bridge.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <sstream>

#include "main/commands.h"

namespace {

// An unknown name throws, so a misspelt command in a case fails the test instead of looking like a
// refusal.
const vl::shell::CommandSpec& cmd(const std::string& name) {
  for (const auto& c : vl::shell::command_table())
    if (name == c.name) return c;
  throw std::runtime_error("no command " + name);
}

// Raw JSON text, so that 2.0 and 2 stay apart.
std::string decode_error(const std::string& command, const std::string& args) {
  auto r = vl::shell::decode_args(cmd(command), nlohmann::json::parse(args));
  return r ? "" : r.error().text;
}

TEST(Bridge, ArgumentKindsAndRefusalFrames) {
  struct Case {
    const char* command;
    const char* args;
    const char* error;  // "" when accepted
  };
  // The overlay case with several bad arguments expects only width to be named, the first in the
  // table. 2.0 and 300 for position fail differently: one is a float, the other an integer out of
  // range.
  const Case cases[] = {
      {"proxy", "{}", "invalid args `address` for command `proxy`: command proxy missing required key address"},
      {"proxy", R"({"address":null})",
       "invalid args `address` for command `proxy`: invalid type: null, expected a string"},
      {"proxy", R"({"address":" x "})", ""},
      {"endpoints", R"({"x":1})", ""},
      {"overlay", R"({"width":300,"height":58,"position":2,"enabled":true})", ""},
      {"overlay", R"({"width":300,"height":58,"position":2.0,"enabled":true})",
       "invalid args `position` for command `overlay`: invalid type: floating point `2.0`, expected u8"},
      {"overlay", R"({"width":300,"height":58,"position":-1,"enabled":true})",
       "invalid args `position` for command `overlay`: invalid value: integer `-1`, expected u8"},
      {"overlay", R"({"width":300,"height":58,"position":300,"enabled":true})",
       "invalid args `position` for command `overlay`: invalid value: integer `300`, expected u8"},
      {"overlay", R"({"width":1e300,"height":58,"position":2,"enabled":true})",
       "invalid args `width` for command `overlay`: invalid value: floating point `1e+300`, expected a number from 1 to 16384"},
      {"overlay", R"({"width":"a","height":-5,"position":900})",
       "invalid args `width` for command `overlay`: invalid type: string \"a\", expected f64"},
      {"update_tray", R"({"title":"","active":1,"liked":false,"logged":false,"hide":false})",
       "invalid args `active` for command `update_tray`: invalid type: integer `1`, expected a boolean"},
      {"discord_presence",
       R"({"enabled":true,"title":"","artist":"","art":"","playing":true,"showArt":true,"showTime":true,"elapsed":0,"duration":1.5})",
       ""},
      {"music_transport", R"({"session":""})", ""},
      {"music_transport", R"({"session":"","profile":null})", ""},
      {"music_transport", R"({"session":"","profile":5})",
       "invalid args `profile` for command `music_transport`: invalid type: integer `5`, expected a string"},
      {"music_panel", R"({"action":"hide"})", ""},
      {"music_panel", R"({"action":"bounds","bounds":[1,2,3]})",
       "invalid args `bounds` for command `music_panel`: invalid length 3, expected an array of length 4"},
      {"music_panel", R"({"action":"bounds","bounds":[1,2,3,4294967296]})",
       "invalid args `bounds` for command `music_panel`: invalid value: integer `4294967296`, expected i32"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_error(c.command, c.args), c.error) << c.command << " " << c.args;
}

TEST(Bridge, UnknownNamesAndAsynchronousRefusalsAreAnswered) {
  std::string answer;
  // Starts true so that the check below also proves that reply was called.
  bool ok = true;
  vl::shell::invoke_handler("main", "Proxy", "{}", [&](bool o, const std::string& t) { ok = o, answer = t; });
  EXPECT_FALSE(ok);
  EXPECT_EQ(answer, "Command Proxy not found");
  std::promise<std::string> done;
  // action is valid text, so bounds is the first bad argument. The refusal comes from a pool
  // thread, and get() waits for it while done is still in scope.
  vl::shell::invoke_handler("main", "music_panel", R"({"action":"x","bounds":[1]})",
                            [&](bool, const std::string& t) { done.set_value(t); });
  EXPECT_EQ(done.get_future().get(),
            "invalid args `bounds` for command `music_panel`: invalid length 1, expected an array of length 4");
}

// The page's own list of commands (web/src/api/commands.ts) must name the same
// commands with the same argument keys and kinds.
TEST(Bridge, InterfaceFileAgreesWithTheTable) {
  std::ifstream in(VL_WEB_COMMANDS_FILE);
  if (!in) GTEST_SKIP() << "no interface file in this checkout";
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  auto begin = text.find("export const COMMANDS = {");
  auto end = text.find("} as const;", begin);
  // substr throws when begin is npos, so the test stops here first.
  ASSERT_NE(begin, std::string::npos);
  std::string body = text.substr(begin, end - begin);
  std::map<std::string, std::map<std::string, std::string>> page;
  // Matches a name and a brace pair with no braces inside: proxy: { address: "text" } gives proxy
  // and its argument list.
  std::regex entry(R"re((\w+):\s*\{([^{}]*)\})re");
  std::regex arg(R"re((\w+):\s*"([a-z?]+)")re");
  for (std::sregex_iterator it(body.begin(), body.end(), entry), e; it != e; ++it) {
    // Indexing creates the entry even when the list is empty, so a command without arguments is
    // still compared.
    auto& args = page[(*it)[1]];
    // The regex iterators below point into this string, so it must outlive them.
    std::string list = (*it)[2];
    for (std::sregex_iterator a(list.begin(), list.end(), arg); a != e; ++a) args[(*a)[1]] = (*a)[2];
  }
  std::map<std::string, std::map<std::string, std::string>> shell;
  for (const auto& c : vl::shell::command_table())
    for (auto& args = shell[c.name]; const auto& a : c.args) args[a.key] = vl::shell::kind_name(a.kind);
  // Maps compare by key, so commands and arguments may be listed in another order, but a missing,
  // extra or differently typed one fails.
  EXPECT_EQ(page, shell);
  // Matched as exact text, so the order and spacing of the event names count too.
  EXPECT_NE(text.find(R"(EVENTS = ["login-return", "quit", "tray-action", "window-visible"])"), std::string::npos);
}

}  // namespace
