#include "relay/runtime.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <thread>

#include "relay/settings.h"

namespace vl::relay {
namespace {

constexpr unsigned kMinIoThreads = 2;
constexpr unsigned kMaxIoThreads = 4;

}  // namespace

boost::asio::io_context& relay_io() {
  static boost::asio::io_context* io = [] {
    auto* ctx = new boost::asio::io_context();  // never destroyed: tunnels may outlive main's return
    auto* guard = new boost::asio::executor_work_guard<boost::asio::io_context::executor_type>(ctx->get_executor());
    (void)guard;
    unsigned n = std::clamp(std::thread::hardware_concurrency(), kMinIoThreads, kMaxIoThreads);
    for (unsigned i = 0; i < n; ++i) std::thread([ctx] { ctx->run(); }).detach();
    return ctx;
  }();
  return *io;
}

std::shared_ptr<RelayEnv> make_relay_env(std::optional<RelayConfig> relay, std::span<const std::string_view> domains) {
  auto env = std::make_shared<RelayEnv>();
  env->relay = std::move(relay);
  env->domains = domains;
  SSL_CTX* ctx = env->tls.native_handle();
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  // Without a usable trust store nothing verifies, so every opening fails.
  if (env->relay && !env->relay->ca_file.empty())
    SSL_CTX_load_verify_locations(ctx, env->relay->ca_file.c_str(), nullptr);
  else
    SSL_CTX_set_default_verify_paths(ctx);
  return env;
}

std::shared_ptr<RelayEnv> default_relay_env() {
  static const std::shared_ptr<RelayEnv> env = make_relay_env(relay_config(), relay_domains());
  return env;
}

}  // namespace vl::relay
