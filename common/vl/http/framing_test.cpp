/*
 * Runs check_framing over a table of request heads and compares each verdict with the expected
 * one. After a plain request come the transfer codings, then HTTP/1.0 and a missing or repeated
 * Host, then the forms a Host value may take. Rows share no state, so their order does not affect
 * the result.
 */
#include "vl/http/framing.h"

#include <gtest/gtest.h>

namespace vl::http {
namespace {

TEST(Framing, TransferCodingsAndHost) {
  struct Case {
    // Major times ten plus minor: 11 is HTTP/1.1, 10 is HTTP/1.0.
    unsigned version;
    // A list of pairs keeps order and duplicates, so a row can repeat Host or split its codings
    // over two fields.
    Headers headers;
    // Order decides between the two refusals: "gzip, chunked" gives unknown_coding, "chunked,
    // gzip" gives bad.
    Framing want;
  } cases[] = {
      {11, {{"Host", "x"}}, Framing::ok},
      {11, {{"Host", "x"}, {"Transfer-Encoding", "chunked"}}, Framing::ok},
      {11, {{"Host", "x"}, {"transfer-encoding", " Chunked "}}, Framing::ok},
      {11, {{"Host", "x"}, {"Transfer-Encoding", "gzip"}}, Framing::bad},
      {11, {{"Host", "x"}, {"Transfer-Encoding", "identity"}}, Framing::bad},
      {11, {{"Host", "x"}, {"Transfer-Encoding", "chunked, gzip"}}, Framing::bad},
      {11, {{"Host", "x"}, {"Transfer-Encoding", "chunked"}, {"Transfer-Encoding", "gzip"}}, Framing::bad},
      {11, {{"Host", "x"}, {"Transfer-Encoding", "chunked, chunked"}}, Framing::bad},
      {11, {{"Host", "x"}, {"Transfer-Encoding", "chunked;a=b"}}, Framing::bad},
      {11, {{"Host", "x"}, {"Transfer-Encoding", ""}}, Framing::bad},
      {11, {{"Host", "x"}, {"Transfer-Encoding", "chunked,"}}, Framing::bad},
      {11, {{"Host", "x"}, {"Transfer-Encoding", "gzip, chunked"}}, Framing::unknown_coding},
      {11, {{"Host", "x"}, {"Transfer-Encoding", "gzip"}, {"Transfer-Encoding", "chunked"}}, Framing::unknown_coding},
      {10, {{"Transfer-Encoding", "chunked"}}, Framing::bad},
      {10, {}, Framing::ok},
      {11, {}, Framing::bad},
      {11, {{"Host", "x"}, {"host", "x"}}, Framing::bad},
      {11, {{"Host", ""}}, Framing::ok},
      {11, {{"Host", "127.0.0.1:47681"}}, Framing::ok},
      {11, {{"Host", "[::1]:47681"}}, Framing::ok},
      {11, {{"Host", "[::1]"}}, Framing::ok},
      {11, {{"Host", "vlui.localhost"}}, Framing::ok},
      {11, {{"Host", "a%2Db"}}, Framing::ok},
      {11, {{"Host", "a b"}}, Framing::bad},
      {11, {{"Host", "a/b"}}, Framing::bad},
      {11, {{"Host", "a@b"}}, Framing::bad},
      {11, {{"Host", "x:8o"}}, Framing::bad},
      {11, {{"Host", ":80"}}, Framing::bad},
      {11, {{"Host", "[::1"}}, Framing::bad},
      {11, {{"Host", "[::1]x"}}, Framing::bad},
      {11, {{"Host", "a%2"}}, Framing::bad},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& [k, v] : c.headers) shown += k + ": " + v + "; ";
    // All rows fail at this one line, so the message names the row; EXPECT lets the remaining rows
    // run.
    EXPECT_EQ(check_framing(c.version, c.headers), c.want) << c.version << " " << shown;
  }
}

}  // namespace
}  // namespace vl::http
