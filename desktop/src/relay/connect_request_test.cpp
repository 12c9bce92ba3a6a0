/*
 * Checks the two steps that turn a client's CONNECT into a host: a reader that gathers the head up
 * to its blank line, and a parser that takes the first line and yields the host only when method,
 * port, version, label grammar and domain list all agree. The parser and its predicates are tested
 * on plain strings against one shared domain list. The reader is driven through feed, which copies
 * text into the space the reader offers and reports the count back, so one head can arrive in
 * pieces of different sizes.
 */
#include "relay/connect_request.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "relay/connect_head.h"

namespace {

using vl::relay::parse_connect_request;

const std::string_view kDomains[] = {"deezer.com", "soundcloud.com", "dzcdn.net", "sndcdn.com"};

std::optional<std::string_view> parse(std::string_view line) { return parse_connect_request(line, kDomains); }

TEST(ConnectRequest, AcceptedLinesGiveTheHostAsWritten) {
  // 2 + 240 + 11 = 253 characters, the longest host accepted; RefusedLines uses one more b to
  // reach 254.
  const std::string host253 = "a." + std::string(240, 'b') + ".deezer.com";
  ASSERT_EQ(host253.size(), 253u);
  // A label of 100 characters passes, so the 63-character limit of DNS labels is not applied.
  const std::string label100 = std::string(100, 'x') + ".soundcloud.com";
  const std::pair<std::string, std::string> cases[] = {
      {"CONNECT www.deezer.com:443 HTTP/1.1", "www.deezer.com"},
      {"CONNECT deezer.com:443 HTTP/1.0", "deezer.com"},
      {"\t CONNECT  cdn-1.x.dzcdn.net:443\fHTTP/1.1 \r\n", "cdn-1.x.dzcdn.net"},
      {"CONNECT A--1.-x-.123.sndcdn.com:443 HTTP/1.1", "A--1.-x-.123.sndcdn.com"},
      {"CONNECT API.soundcloud.com:443 HTTP/1.1", "API.soundcloud.com"},
      {"CONNECT soundcloud.com:443 HTTP/1.1", "soundcloud.com"},
      {"CONNECT sndcdn.com:443 HTTP/1.1", "sndcdn.com"},
      {"CONNECT " + host253 + ":443 HTTP/1.1", host253},
      {"CONNECT " + label100 + ":443 HTTP/1.1", label100},
  };
  for (const auto& [line, host] : cases) {
    auto got = parse(line);
    // ASSERT rather than EXPECT, because the next lines dereference the optional.
    ASSERT_TRUE(got) << line;
    EXPECT_EQ(*got, host);
    // A view into the caller's line, not a copy.
    EXPECT_GE(got->data(), line.data());
    EXPECT_LE(got->data() + got->size(), line.data() + line.size());
  }
}

TEST(ConnectRequest, RefusedLines) {
  const std::string host254 = "a." + std::string(241, 'b') + ".deezer.com";
  ASSERT_EQ(host254.size(), 254u);
  // Strings rather than char pointers, so the entry with the explicit length 36 keeps its final
  // NUL after 35 visible characters. The vertical tab rows differ from the accepted row with tab
  // and form feed: not every C whitespace character separates fields.
  const std::string cases[] = {
      "connect www.deezer.com:443 HTTP/1.1",
      "CONNECTX www.deezer.com:443 HTTP/1.1",
      "GET www.deezer.com:443 HTTP/1.1",
      "CONNECT\vwww.deezer.com:443 HTTP/1.1",
      "CONNECT www.deezer.com:443\vHTTP/1.1",
      "CONNECT www.deezer.com:80 HTTP/1.1",
      "CONNECT www.deezer.com:0443 HTTP/1.1",
      "CONNECT www.deezer.com HTTP/1.1",
      "CONNECT www.deezer.com:443:443 HTTP/1.1",
      "CONNECT :443 HTTP/1.1",
      "CONNECT www.deezer.com:443 HTTP/2",
      "CONNECT www.deezer.com:443 http/1.1",
      std::string("CONNECT www.deezer.com:443 HTTP/1.1\0", 36),
      "CONNECT www.deezer.com:443",
      "CONNECT www.deezer.com:443 HTTP/1.1 x",
      "CONNECT www.deezer.com:443 HTTP/1.1\r\nHost: www.deezer.com:443\r\n",
      "CONNECT " + host254 + ":443 HTTP/1.1",
      "CONNECT www.deezer.com.:443 HTTP/1.1",
      "CONNECT .deezer.com:443 HTTP/1.1",
      "CONNECT a..deezer.com:443 HTTP/1.1",
      "CONNECT www.DEEZER.com:443 HTTP/1.1",
      "CONNECT evildeezer.com:443 HTTP/1.1",
      "CONNECT deezer.com.evil.net:443 HTTP/1.1",
      "CONNECT 127.0.0.1:443 HTTP/1.1",
      "CONNECT [::1]:443 HTTP/1.1",
      "CONNECT a_b.deezer.com:443 HTTP/1.1",
      "CONNECT \xc3\xa9.deezer.com:443 HTTP/1.1",
      "",
      " \t\r\n",
      "CONNECT",
  };
  for (const auto& line : cases) EXPECT_FALSE(parse(line)) << line;
}

TEST(ConnectRequest, Predicates) {
  // Hyphens at a label's edge and labels made of digits alone are allowed.
  EXPECT_TRUE(vl::relay::host_labels_valid("-a-.0.b"));
  EXPECT_FALSE(vl::relay::host_labels_valid(""));
  EXPECT_FALSE(vl::relay::host_labels_valid("a%2e.b"));
  EXPECT_TRUE(vl::relay::domain_list_matches("x.dzcdn.net", kDomains));
  // A listed domain counts only at the end of the host.
  EXPECT_FALSE(vl::relay::domain_list_matches("dzcdn.net.x", kDomains));
  EXPECT_FALSE(vl::relay::domain_list_matches(".deezer.com", std::span<const std::string_view>()));
}

using State = vl::relay::ConnectHeadReader::State;

// Feeds text in pieces of the given size, as reads from the client would bring it.
State feed(vl::relay::ConnectHeadReader& r, std::string_view text, std::size_t piece) {
  // Stops as soon as the reader leaves the state more, so text after the blank line is fed only if
  // it shares a piece with it. That is why one-byte pieces leave rest() empty while one large
  // piece leaves three bytes there.
  while (!text.empty() && r.state() == State::more) {
    auto space = r.space();
    // The offered space bounds the copy. It must hold at least one byte while the state is more,
    // or n would be 0 and the loop would not advance.
    std::size_t n = std::min({piece, space.size(), text.size()});
    std::memcpy(space.data(), text.data(), n);
    text.remove_prefix(n);
    r.took(n);
  }
  return r.state();
}

TEST(ConnectHead, ReadsUpToTheBlankLine) {
  // Read whole or a byte at a time; bytes read beyond the head are kept apart.
  for (auto [piece, rest] : {std::pair<std::size_t, std::string_view>{1, ""}, {8192, "\x16\x03\x01"}}) {
    vl::relay::ConnectHeadReader r;
    EXPECT_EQ(feed(r, "CONNECT deezer.com:443 HTTP/1.1\r\nHost: x\r\n\r\n\x16\x03\x01", piece), State::complete);
    EXPECT_EQ(r.first_line(), "CONNECT deezer.com:443 HTTP/1.1");
    EXPECT_EQ(r.rest(), rest);
  }
  vl::relay::ConnectHeadReader bare;
  // The reader does not judge the first line: an empty one completes here and is left for the
  // parser to refuse.
  EXPECT_EQ(feed(bare, "\r\n\r\n", 1), State::complete);
  EXPECT_EQ(bare.first_line(), "");
}

TEST(ConnectHead, HeadsThatNeverComplete) {
  vl::relay::ConnectHeadReader lf_only;
  EXPECT_EQ(feed(lf_only, "CONNECT deezer.com:443 HTTP/1.1\nHost: x\n\n", 1), State::more);
  vl::relay::ConnectHeadReader mixed;
  // The lone line feed splits the two CRLF pairs, so the four bytes of a blank line never stand in
  // a row.
  EXPECT_EQ(feed(mixed, "CONNECT deezer.com:443 HTTP/1.1\r\n\n\r\n", 4), State::more);

  vl::relay::ConnectHeadReader not_utf8;
  // The byte 0xff occurs nowhere in UTF-8, so this head is refused even though its blank line is
  // present.
  EXPECT_EQ(feed(not_utf8, "CONNECT deezer.com:443 HTTP/1.1\r\nX: \xff\r\n\r\n", 7), State::refused);

  // 8 KiB without the blank line is refused; a head of exactly 8 KiB is not.
  vl::relay::ConnectHeadReader big;
  // 36 + 9000 = 9036 bytes, past the limit of 8192.
  EXPECT_EQ(feed(big, "CONNECT deezer.com:443 HTTP/1.1\r\nX: " + std::string(9000, 'a'), 1000), State::refused);
  std::string exact = "CONNECT deezer.com:443 HTTP/1.1\r\nX: ";
  // The text so far is 36 bytes and the closing CRLF pairs are 4, so 8192 - 36 - 4 = 8152 letters
  // fill the head to the last byte.
  exact += std::string(vl::relay::kMaxConnectHead - exact.size() - 4, 'a') + "\r\n\r\n";
  vl::relay::ConnectHeadReader fits;
  EXPECT_EQ(feed(fits, exact, 5000), State::complete);
  EXPECT_EQ(fits.rest(), "");
}

}  // namespace
