/*
 * Pins the exact JSON of the handshake, clear and update requests, then the choices within an
 * activity: when the image, the pause suffix and the timestamps appear. The pid and clock are
 * fixed numbers, so no socket or real time is involved.
 */
#include "discord_rpc/presence.h"

#include <gtest/gtest.h>

#include "discord_rpc/ipc.h"

namespace {

std::string dump(const nlohmann::json& v) { return v.dump(); }

TEST(Presence, PayloadsAreExact) {
  EXPECT_EQ(vl::discord::handshake_payload("1234567890123456789"), R"({"client_id":"1234567890123456789","v":1})");
  EXPECT_EQ(vl::discord::handshake_payload("1234567890123456789").size(), 41u);
  EXPECT_EQ(dump(vl::discord::clear_request(1234)),
            R"({"args":{"activity":null,"pid":1234},"cmd":"SET_ACTIVITY","nonce":"clear"})");
  EXPECT_EQ(dump(vl::discord::clear_request(1234)).size(), 74u);
  // An empty title alone makes the activity null, whatever the other arguments say.
  EXPECT_EQ(dump(vl::discord::presence_request("", "a", "", true, true, true, 1, 2, 7, 100)),
            R"({"args":{"activity":null,"pid":7},"cmd":"SET_ACTIVITY","nonce":"vl-7"})");
}

TEST(Presence, Activity) {
  // Fractions are cut before the sums: start is 1000 - 30 and end is 970 + 200.
  auto r = vl::discord::presence_request("T", "A", "https://x/c.jpg", true, true, true, 30.7, 200.9, 7, 1000);
  EXPECT_EQ(dump(r["args"]["activity"]),
            R"({"assets":{"large_image":"https://x/c.jpg","large_text":"Vellomar","large_url":"https://vellomar.app"},)"
            R"("buttons":[{"label":"Открыть Vellomar","url":"https://vellomar.app"}],"details":"T",)"
            R"("details_url":"https://vellomar.app","name":"Vellomar","state":"A","state_url":"https://vellomar.app",)"
            R"("timestamps":{"end":1170,"start":970},"type":2})");
  struct Case {
    const char* art;
    bool show_art;
    bool has_image;
  };
  for (auto c : {Case{"http://x", true, false}, Case{"HTTPS://x", true, false}, Case{"https://", true, true},
                 Case{"https://x", false, false}}) {
    auto a = vl::discord::presence_request("T", "", c.art, false, c.show_art, true, 1, 5, 7, 100)["args"]["activity"];
    EXPECT_EQ(a["assets"].contains("large_image"), c.has_image) << c.art;
    EXPECT_EQ(a["state"], "Vellomar");
    EXPECT_FALSE(a.contains("timestamps"));
  }
  // The suffix adds 8 characters to 122, making 130, so the cut at 128 drops the last two.
  // Counting bytes would cut earlier, as the dot and each Cyrillic letter take two.
  std::string artist(122, 'a');
  auto paused = vl::discord::presence_request("T", artist, "", false, false, true, 1, 5, 7, 100)["args"]["activity"];
  EXPECT_EQ(paused["state"], artist + " · Пау");
  // Position 5000 lies beyond clock 100, so start is held at 0; 1.5 is cut to 1.
  auto early = vl::discord::presence_request("T", "A", "", true, false, true, 5000, 1.5, 7, 100)["args"]["activity"];
  EXPECT_EQ(dump(early["timestamps"]), R"({"end":1,"start":0})");
  // The duration must be more than 1, so exactly 1 gives no timestamps.
  auto one = vl::discord::presence_request("T", "A", "", true, false, true, 0, 1, 7, 100)["args"]["activity"];
  EXPECT_FALSE(one.contains("timestamps"));
  // 1e30 is clamped to the largest value first, then adding start 100 saturates.
  auto huge = vl::discord::presence_request("T", "A", "", true, false, true, 0, 1e30, 7, 100)["args"]["activity"];
  EXPECT_EQ(huge["timestamps"]["end"].get<std::uint64_t>(), UINT64_MAX);
}

}  // namespace
