#include "bodies.h"

#include <cstdio>

#include "../app.h"
#include "vl/hex.h"
#include "vl/settings.h"
#include "vl/siphash.h"
#include "vl/url.h"

namespace vl {
namespace {

constexpr std::size_t kSessionTokenBytes = 48;

}  // namespace

Result<void> check_proxy_address(std::string_view address) {
  if (address.empty() || address == "system") return {};
  auto url = parse_url(address);
  if (!url) return fail("Проверьте адрес");
  if ((url->scheme != "http" && url->scheme != "https") || !url->host || url->host->empty() || !url->username.empty() ||
      !url->password.empty())
    return fail("Нужен адрес HTTP или HTTPS без пароля");
  return {};
}

std::string profile_folder(const nlohmann::json& profile) {
  if (!profile.is_string() || profile.get<std::string>().empty()) return "guest";
  char buf[24];
  std::snprintf(buf, sizeof buf, "user-%016llx",
                static_cast<unsigned long long>(siphash13(profile.get<std::string>() + "\xff")));
  return buf;
}

Result<nlohmann::json> cmd_endpoints(const Call&) {
  const auto& s = *app_state().services;
  return nlohmann::json{{"api", s.api}, {"catalog", s.catalog}};
}

Result<nlohmann::json> cmd_proxy(const Call& call) {
  std::string address = call.args["address"];
  if (auto ok = check_proxy_address(address); !ok) return std::unexpected(ok.error());
  if (!app_state().services->proxy_setting->set(address)) return fail("Прокси занят");
  return nullptr;
}

Result<nlohmann::json> cmd_music_transport(const Call& call) {
  if (call.label != kMainLabel) return fail("Нет доступа");
  const std::string session = call.args["session"];
  if (!session.empty()) {
    bool hex = session.size() == kSessionTokenBytes;
    for (char c : session) hex &= vl::hex_value(c) >= 0;
    if (app_state().services->api != settings::default_remote_base() || !hex) return fail("Войдите в Vellomar");
  }
  if (!app_state().transport.profile->set(profile_folder(call.args["profile"]))) return fail("Профиль занят");
  // No relay proxy is part of this build: the transport stays direct.
  if (!app_state().services->transport_url->set("")) return fail("Сеть занята");
  return nullptr;
}

}  // namespace vl
