/*
 * Checks both page builders through the returned struct alone, with no server running. Each test
 * takes the nonce out of the policy and then looks for that same nonce in the markup, since a
 * browser ignores a style or script whose nonce differs. The policies are compared whole, so one
 * added or reordered directive fails the test.
 */
#include "pages.h"

#include <gtest/gtest.h>

#include <regex>

namespace vs {
namespace {

// A failed match does not stop the test: the result is then empty text, and the later comparisons
// fail too.
std::string nonce_of(const std::string& csp) {
  std::smatch m;
  EXPECT_TRUE(std::regex_search(csp, m, std::regex("'nonce-([0-9a-f]{24})'")));
  return m[1];
}

TEST(Pages, GonePageCarriesTheMessageEscapedAndANoncedStyle) {
  auto page = renderGone("Ссылка <b>устарела</b> & \"всё\"");
  EXPECT_EQ(page.status, 410);
  std::string n = nonce_of(page.csp);
  EXPECT_EQ(page.csp, "default-src 'none'; style-src 'nonce-" + n + "'; frame-ancestors 'none'; base-uri 'none'");
  EXPECT_NE(page.html.find("<title>Ссылка недействительна · Vellomar</title>"), std::string::npos);
  EXPECT_NE(page.html.find("Ссылка &lt;b&gt;устарела&lt;/b&gt; &amp; &#34;всё&#34;"), std::string::npos);
  EXPECT_NE(page.html.find("<style nonce=\"" + n + "\">"), std::string::npos);
  EXPECT_EQ(page.html.find("<script"), std::string::npos);
  EXPECT_NE(nonce_of(renderGone("x").csp), n) << "a fresh nonce per page";
}

TEST(Pages, ConfirmationPageShowsTheCodeAndTheDeepLink) {
  auto page = renderDynamicDone("ab12", "00012345", 75);
  EXPECT_EQ(page.status, 200);
  std::string n = nonce_of(page.csp);
  EXPECT_EQ(page.csp, "default-src 'none'; style-src 'nonce-" + n + "'; script-src 'nonce-" + n +
                          "'; frame-ancestors 'none'; base-uri 'none'");
  // 75 seconds must read 1:15 (75 / 60 = 1, remainder 15), and the code keeps its leading zeros.
  for (const std::string& want :
       std::vector<std::string>{"<title>Вход подтверждён · Vellomar</title>", "● СЕССИЯ ПОДТВЕРЖДЕНА",
                                "vellomar://login?id=ab12&amp;code=00012345", "Открыть Vellomar",
                                "Резервный код (действует <span id=\"left\">1:15</span>):", ">00012345<",
                                "<script nonce=\"" + n + "\">", "data-left=\"75\"", "180"})
    EXPECT_NE(page.html.find(want), std::string::npos) << want;
  // Values reach the page only escaped.
  auto hostile = renderDynamicDone("\"><script>x</script>", "1", 1);
  // The page's own script tag carries a nonce, so this text could come only from the id.
  EXPECT_EQ(hostile.html.find("<script>x"), std::string::npos);
}

}  // namespace
}  // namespace vs
