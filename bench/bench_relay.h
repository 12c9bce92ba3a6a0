#pragma once
// The benchmark's relay: TLS, the WebSocket opening, then the tunnel's masked
// binary messages to the target and the target's bytes back as unmasked
// binary messages of at most 16 KiB. It stands in for a real relay, so it
// moves data in large pieces (one socket read or write carries many TLS
// records) rather than setting the pace for the tunnels it serves.
#include <openssl/ssl.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <span>

namespace vl::bench {

// Accepts on acceptor and serves each connection on the next of contexts in
// turn; each opens its own connection to 127.0.0.1:target_port.
void serve_relay(boost::asio::ip::tcp::acceptor& acceptor, std::span<boost::asio::io_context* const> contexts,
                 SSL_CTX* tls, std::uint16_t target_port);

}  // namespace vl::bench
