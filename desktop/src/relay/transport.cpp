/*
 * Carries out one transport command: checks the caller and the token, binds a fresh loopback port
 * when a session is given, stores the profile folder, then swaps the relay loop and publishes its
 * address under the relay_task lock. An empty session takes the same path without a listener,
 * which leaves the proxy off and the address empty.
 */
#include "relay/transport.h"

#include <cstdio>

#include "vl/hex.h"
#include "vl/settings.h"
#include "vl/siphash.h"

namespace vl::relay {
namespace {

constexpr std::string_view kPageLabel = "main";
constexpr std::size_t kSessionTokenBytes = 48;

bool token_accepted(std::string_view api, std::string_view session) {
  if (api != settings::default_remote_base() || session.size() != kSessionTokenBytes) return false;
  for (char c : session)
    if (hex_value(c) < 0) return false;
  return true;
}

}  // namespace

std::string profile_folder(const nlohmann::json& profile) {
  if (!profile.is_string() || profile.get_ref<const std::string&>().empty()) return "guest";
  char buf[24];
  // "user-", 16 digits and the terminator take 22 of the 24 bytes. The appended byte is part of
  // the hash input, so changing it would move users to other folders.
  std::snprintf(buf, sizeof buf, "user-%016llx",
                static_cast<unsigned long long>(siphash13(profile.get<std::string>() + "\xff")));
  return buf;
}

Result<void> music_transport(const TransportCall& call, Cell<std::string>& transport_url, Transport& transport,
                             std::shared_ptr<RelayEnv> env) {
  if (call.caller != kPageLabel) return fail("Нет доступа");
  if (!call.session.empty() && !token_accepted(call.api, call.session)) return fail("Войдите в Vellomar");

  // Bound before any lock; every failure below closes it with the object.
  std::optional<LoopbackListener> listener;
  std::string address;
  if (!call.session.empty()) {
    auto bound = bind_loopback_listener();
    if (!bound) return std::unexpected(bound.error());
    address = "http://" + bound->address();
    listener.emplace(std::move(*bound));
  }

  // Stored before the relay is touched, so the new profile stays even when a later step fails.
  if (!transport.profile->set(profile_folder(call.profile))) return fail("Профиль занят");

  auto outcome = transport.relay_task->with([&](std::optional<RelayHandle>& task) -> Result<void> {
    if (task) {
      task->abort();  // not waited for
      task.reset();
    }
    // The old loop is already gone here; a failure leaves no relay running.
    if (!transport_url.set(address)) return fail("Сеть занята");
    if (listener) task = start_relay_loop(std::move(*listener), SessionToken(call.session), std::move(env));
    return {};
  });
  if (!outcome) return fail("Сеть занята");
  return *outcome;
}

}  // namespace vl::relay
