// libFuzzer target: request heads as the transport parses them (up to its
// head limit, header fields of any length included), then the target and
// query decoding of the front.
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http/target.h"
#include "vl/http/feed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace http = boost::beast::http;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  http::request_parser<http::empty_body> parser;
  parser.header_limit(1u << 20);
  parser.eager(false);
  boost::system::error_code ec;
  vl::http::feed(parser, boost::asio::buffer(text.data(), text.size()), ec);
  if (!ec && parser.is_header_done()) {
    vs::Target t;
    if (vs::parse_target(parser.get().target(), t)) {
      (void)t.query.get("shared");
    }
  }
  // The decoding must also hold up on bytes that never passed the parser.
  vs::Target raw;
  (void)vs::parse_target(text, raw);
  return 0;
}
