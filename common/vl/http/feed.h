#pragma once
// Feeding request bytes to Beast's parser inside the transport (and its fuzz
// target). Beast throws std::length_error for a single header field over
// 65,535 bytes, far below the head limit; here that is a head over the limit
// like any other, never an exception on an I/O thread.
#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <stdexcept>

namespace vl::http {

template <class Parser>
std::size_t feed(Parser& parser, boost::asio::const_buffer bytes, boost::system::error_code& ec) {
  try {
    return parser.put(bytes, ec);
  } catch (const std::length_error&) {
    ec = boost::beast::http::error::header_limit;
    return 0;
  }
}

}  // namespace vl::http
