/*
 * Table tests for the update's pure parts: reading versions, judging download addresses and
 * turning a manifest into the answer for the interface. Nothing here touches the network or the
 * disk. The expectations depend on the test settings, which give 0.3.3 as the running version and
 * list the allowed hosts.
 */
#include "main/commands/update.h"

#include <gtest/gtest.h>

namespace {

TEST(Update, ParseVersion) {
  struct Case {
    const char* text;
    vl::shell::UpdateVersion want;
  };
  // Covers each way a piece falls to 0: a capital V, an inner blank, a minus, an empty piece,
  // trailing letters and one past the 32-bit maximum. The pieces around it keep their values, as
  // in "4294967296.1.1".
  const Case cases[] = {
      {"0.3.3", {0, 3, 3}},
      {"v0.3.4", {0, 3, 4}},
      {"vv1.2.3", {1, 2, 3}},
      {"  v2.0.1\n", {2, 0, 1}},
      {"V1.0.0", {0, 0, 0}},
      {"1.0.0-beta", {1, 0, 0}},
      {"0.10.0", {0, 10, 0}},
      {"0.3", {0, 3, 0}},
      {"", {0, 0, 0}},
      {"+1.+2.3", {1, 2, 3}},
      {"1.-2.3", {1, 0, 3}},
      {"1..3", {1, 0, 3}},
      {"4294967295.0.1", {4294967295u, 0, 1}},
      {"4294967296.1.1", {0, 1, 1}},
      {"1.2.3.4", {1, 2, 3}},
      {"1.2.3x", {1, 2, 0}},
      {"1 .2.3", {0, 2, 3}},
  };
  for (const auto& c : cases) EXPECT_EQ(vl::shell::parse_version(c.text), c.want) << c.text;
}

TEST(Update, AddressRule) {
  // Port 443 passes because parsing drops the default port of https, while 8443 stays explicit.
  // Hosts match whole and without regard to case, so neither an unlisted sibling nor a longer name
  // that begins with a listed host gets through.
  const std::pair<const char*, bool> cases[] = {
      {"https://dl.vellomar.app/v0.3.4/vellomar", true},
      {"https://vellomar.app/x", true},
      {"https://DL.Vellomar.APP:443/x", true},
      {"https://dl.vellomar.app:8443/x", false},
      {"http://dl.vellomar.app/x", false},
      {"https://user@dl.vellomar.app/x", false},
      {"https://:secret@dl.vellomar.app/x", false},
      {"https://cdn.vellomar.app/x", false},
      {"https://dl.vellomar.app.evil.test/x", false},
      {"not a url", false},
  };
  for (auto [url, want] : cases) EXPECT_EQ(vl::shell::update_url_allowed(url), want) << url;
}

TEST(Update, InfoFromManifest) {
  const std::string ok = "https://dl.vellomar.app/vellomar";
  struct Case {
    nlohmann::json manifest;
    const char* latest;
    bool available;
  };
  // "0.3" reads 0.3.0 and "V1.0.0" reads 0.0.0, so neither beats 0.3.3. A missing or numeric
  // version falls back to the running one, and a bad address blocks the offer while latest still
  // shows 9.0.0.
  const Case cases[] = {
      {{{"version", "v0.3.4"}, {"url", ok}, {"notes", "n"}}, "v0.3.4", true},
      {{{"version", "0.3.3"}, {"url", ok}}, "0.3.3", false},
      {{{"version", "v0.3.3"}, {"url", ok}}, "v0.3.3", false},
      {{{"version", "0.3"}, {"url", ok}}, "0.3", false},
      {{{"version", "1.0.0-beta"}, {"url", ok}}, "1.0.0-beta", true},
      {{{"version", "V1.0.0"}, {"url", ok}}, "V1.0.0", false},
      {{{"version", "0.10.0"}, {"url", ok}}, "0.10.0", true},
      {{{"url", ok}}, "0.3.3", false},
      {{{"version", 1}, {"url", ok}}, "0.3.3", false},
      {{{"version", "9.0.0"}}, "9.0.0", false},
      {{{"version", "9.0.0"}, {"url", 5}}, "9.0.0", false},
      {{{"version", "9.0.0"}, {"url", "https://dl.vellomar.app:8443/x"}}, "9.0.0", false},
      {nlohmann::json::array({"9.0.0"}), "0.3.3", false},
  };
  for (const auto& c : cases) {
    auto info = vl::shell::update_info(c.manifest);
    EXPECT_EQ(info["current"], "0.3.3");
    EXPECT_EQ(info["latest"], c.latest) << c.manifest;
    EXPECT_EQ(info["available"], c.available) << c.manifest;
    // The address is handed out only with an available update; a refused one isn't echoed.
    EXPECT_EQ(info["url"], c.available ? ok : "") << c.manifest;
    EXPECT_EQ(info["notes"], c.manifest.is_object() && c.manifest.contains("notes") ? "n" : "") << c.manifest;
  }
}

}  // namespace
