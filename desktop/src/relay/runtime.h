#pragma once
// What every relay proxy of the process shares: a few I/O threads that the
// client owns, and the relay's address with its TLS settings.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "relay/handshake.h"

namespace vl::relay {

// One of a few single-threaded I/O contexts, in turn; started on first use,
// the threads live as long as the process.
boost::asio::io_context& relay_io();

// How many threads serve the relay's I/O.
unsigned relay_io_threads();

struct RelayEnv {
  std::optional<RelayConfig> relay;  // none: every opening fails
  std::span<const std::string_view> domains;
  boost::asio::ssl::context tls{boost::asio::ssl::context::tls_client};
};

// TLS 1.2 or later, the peer verified against the trust store (or the
// relay's CA file when one is set). Tunnels share it, and with it their
// TLS sessions for resumption.
std::shared_ptr<RelayEnv> make_relay_env(std::optional<RelayConfig> relay, std::span<const std::string_view> domains);

// The one of the build settings.
std::shared_ptr<RelayEnv> default_relay_env();

}  // namespace vl::relay
