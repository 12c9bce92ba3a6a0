/*
 * Reports the service addresses, stores the user's proxy choice and starts the relay's music
 * transport. These commands work on the services and transport held in the application state, and
 * a failure of the address check or the relay goes back to the caller.
 */
#include "main/commands/network.h"

#include "main/app.h"
#include "vl/url.h"

namespace vl::shell {

Result<void> check_proxy_address(std::string_view address) {
  // The match is exact: "System" goes on to the parser and fails there.
  if (address.empty() || address == "system") return {};
  auto url = parse_url(address);
  if (!url) return fail("Проверьте адрес");
  if ((url->scheme != "http" && url->scheme != "https") || !url->host || url->host->empty() || !url->username.empty() ||
      !url->password.empty())
    return fail("Нужен адрес HTTP или HTTPS без пароля");
  return {};
}

Result<nlohmann::json> cmd_endpoints(const Call&) {
  const auto& s = *app_state().services;
  return nlohmann::json{{"api", s.api}, {"catalog", s.catalog}};
}

Result<nlohmann::json> cmd_proxy(const Call& call) {
  std::string address = call.args["address"];
  if (auto ok = check_proxy_address(address); !ok) return std::unexpected(ok.error());
  // set returns false for a poisoned cell; the address was checked before, so a bad one never
  // reaches the cell.
  if (!app_state().services->proxy_setting->set(address)) return fail("Прокси занят");
  return nullptr;
}

Result<nlohmann::json> cmd_music_transport(const Call& call) {
  auto& state = app_state();
  const relay::TransportCall args{call.label, state.services->api, call.args["session"].get_ref<const std::string&>(),
                                  call.args["profile"]};
  if (auto r = relay::music_transport(args, *state.services->transport_url, state.transport); !r)
    return std::unexpected(r.error());
  return nullptr;
}

}  // namespace vl::shell
