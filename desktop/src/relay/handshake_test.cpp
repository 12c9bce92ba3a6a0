/*
 * Pins the opening of a tunnel down to its bytes: the accept value for a known key, the full
 * request text, a table of answers, and the reading of the endpoint address. No network is
 * involved; the cases pass strings in and compare what comes out. One fixed key and its accept
 * value serve the handshake tests, so a wrong digest would also upset the accepted rows of the
 * answer table.
 */
#include "relay/handshake.h"

#include <gtest/gtest.h>

#include "relay/settings.h"

namespace {

using vl::relay::opening_answer_ok;

// The sample key and accept value of RFC 6455, so the expected result does not come from the code
// under test.
const std::string kKey = "dGhlIHNhbXBsZSBub25jZQ==";
const std::string kAccept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

TEST(RelayHandshake, KeysAndAccept) {
  EXPECT_EQ(vl::relay::websocket_accept(kKey), kAccept);
  std::string a = vl::relay::new_websocket_key(), b = vl::relay::new_websocket_key();
  // 16 bytes are five groups of three and one byte over: 5 * 4 + 4 = 24 characters, the last two
  // being padding.
  EXPECT_EQ(a.size(), 24u);
  EXPECT_TRUE(a.ends_with("=="));
  EXPECT_NE(a, b);
}

TEST(RelayHandshake, OpeningRequestIsExactly) {
  vl::relay::RelayConfig relay{"relay.vellomar.app", 443, "/music/player", ""};
  const std::string token = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
  // Compares the whole text, so header order, the lower-case "authorization" and the capital
  // letter kept in the host all count.
  EXPECT_EQ(vl::relay::opening_request(relay, "Api.deezer.com", kKey, token),
            "GET /music/player?host=Api.deezer.com HTTP/1.1\r\n"
            "Host: relay.vellomar.app\r\n"
            "Connection: Upgrade\r\n"
            "Upgrade: websocket\r\n"
            "Sec-WebSocket-Version: 13\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
            "authorization: Bearer " +
                token + "\r\n\r\n");
  relay.host = "localhost";
  relay.port = 8443;
  // A port other than 443 must appear in Host.
  EXPECT_NE(vl::relay::opening_request(relay, "deezer.com", kKey, token).find("\r\nHost: localhost:8443\r\n"),
            std::string::npos);
  EXPECT_TRUE(vl::relay::header_value_ok(token));
  EXPECT_FALSE(vl::relay::header_value_ok("ab\r\nX: y"));
}

TEST(RelayHandshake, AnswerTable) {
  // Ends after its last header without the blank line. Rows add the final CRLF themselves, and the
  // one that leaves it out must be refused as incomplete.
  const std::string good_headers =
      "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + kAccept + "\r\n";
  // The refused rows depart from a good answer in one respect each, so a failure points to the
  // check that broke. The second accepted row varies letter case, spacing and the Connection list,
  // and carries an unrelated header.
  const std::pair<std::string, bool> cases[] = {
      {"HTTP/1.1 101 Switching Protocols\r\n" + good_headers + "\r\n", true},
      {"HTTP/1.1 101\r\nupgrade:WebSocket\r\nconnection: keep-alive, upgrade\r\nsec-websocket-accept:  " + kAccept +
           " \r\nServer: relay\r\n\r\n",
       true},
      {"HTTP/1.1 401 Unauthorized\r\n" + good_headers + "\r\n", false},
      {"HTTP/1.1 1010 x\r\n" + good_headers + "\r\n", false},
      {"HTTP/1.0 101 x\r\n" + good_headers + "\r\n", false},
      {"HTTP/1.1 101 x\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + kAccept + "\r\n\r\n", false},
      {"HTTP/1.1 101 x\r\nUpgrade: websocket\r\nSec-WebSocket-Accept: " + kAccept + "\r\n\r\n", false},
      {"HTTP/1.1 101 x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n", false},
      {"HTTP/1.1 101 x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: AAAA\r\n\r\n", false},
      {"HTTP/1.1 101 x\r\n" + good_headers + "Sec-WebSocket-Protocol: chat\r\n\r\n", false},
      {"HTTP/1.1 101 x\r\n" + good_headers + "Sec-WebSocket-Extensions: permessage-deflate\r\n\r\n", false},
      {"HTTP/1.1 101 x\r\n" + good_headers, false},
      {"HTTP/1.1 101 x\r\n" + good_headers + " folded\r\n\r\n", false},
  };
  for (const auto& [head, ok] : cases) EXPECT_EQ(opening_answer_ok(head, kKey), ok) << head;
}

TEST(RelayHandshake, EndpointSetting) {
  // With no port in the address, 443 is filled in.
  auto r = vl::relay::relay_config_from_endpoint("wss://relay.vellomar.app/music/player", "");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->host, "relay.vellomar.app");
  EXPECT_EQ(r->port, 443);
  EXPECT_EQ(r->path, "/music/player");
  auto local = vl::relay::relay_config_from_endpoint("wss://localhost:8443/music/player", "/tmp/ca.pem");
  ASSERT_TRUE(local);
  EXPECT_EQ(local->port, 8443);
  EXPECT_EQ(local->ca_file, "/tmp/ca.pem");
  // In turn: a wrong scheme, a user name, a query, and text that is no wss address at all.
  for (const char* bad : {"https://relay.vellomar.app/music/player", "wss://u@relay/x", "wss://relay/x?y", "nope"})
    EXPECT_FALSE(vl::relay::relay_config_from_endpoint(bad, "")) << bad;
}

}  // namespace
