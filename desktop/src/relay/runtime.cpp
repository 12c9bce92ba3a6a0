#include "relay/runtime.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <thread>
#include <vector>

#include "relay/settings.h"

namespace vl::relay {
namespace {

constexpr unsigned kMinIoThreads = 2;
constexpr unsigned kMaxIoThreads = 4;

}  // namespace

unsigned relay_io_threads() { return std::clamp(std::thread::hardware_concurrency(), kMinIoThreads, kMaxIoThreads); }

boost::asio::io_context& relay_io() {
  // One context per thread: a connection stays on the thread that took it, so
  // its completions run where epoll saw them instead of waking another thread.
  struct Pool {
    std::vector<boost::asio::io_context*> contexts;
    std::atomic<unsigned> next{0};
  };
  static Pool* pool = [] {
    auto* p = new Pool();  // never destroyed: tunnels may outlive main's return
    for (unsigned i = 0, n = relay_io_threads(); i < n; ++i) {
      auto* ctx = new boost::asio::io_context(1);
      auto* guard = new boost::asio::executor_work_guard<boost::asio::io_context::executor_type>(ctx->get_executor());
      (void)guard;
      std::thread([ctx] { ctx->run(); }).detach();
      p->contexts.push_back(ctx);
    }
    return p;
  }();
  return *pool->contexts[pool->next.fetch_add(1, std::memory_order_relaxed) % pool->contexts.size()];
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
