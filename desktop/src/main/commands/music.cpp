#include "bodies.h"

#include <future>

#include "../../platform/gui.h"
#include "../../platform/site_window.h"
#include "../app.h"
#include "../link_policy.h"
#include "vl/settings.h"

namespace vl {
namespace {

constexpr int kProviderWidth = 1080;
constexpr int kProviderHeight = 740;
constexpr std::int64_t kMaxPanelWidth = 24000;
constexpr std::int64_t kMaxPanelHeight = 16000;

}  // namespace

bool site_navigation_allowed(const std::string& host, std::string_view target) {
  auto t = parse_url(target);
  if (!t) return false;
  // The window stays on its own host; the Bandcamp window also on artists' subdomains.
  LinkPolicy policy{{host}, {}};
  if (host == settings::bandcamp_domain()) policy.domains.push_back(host);
  return policy.allows(*t);
}

Result<nlohmann::json> cmd_provider_window(const Call& call) {
  auto url = parse_url(call.args["link"].get<std::string>());
  if (!url) return fail("Некорректная ссылка");
  if (!LinkPolicy{host_list(settings::provider_window_hosts()), {}}.allows(*url)) return fail("Неизвестная площадка");
  std::string host = *url->host;
  std::string label = "music-" + host;
  for (char& c : label)
    if (c == '.') c = '-';
  auto filter = [host](const std::string& uri) { return site_navigation_allowed(host, uri); };
  // Windows belong to the event loop; this task waits for it.
  std::promise<Result<void>> done;
  platform::on_loop([&] {
    done.set_value(platform::open_site_window(label, "Vellomar · " + host, url->href(), kProviderWidth,
                                              kProviderHeight, filter));
  });
  if (auto r = done.get_future().get(); !r) return std::unexpected(r.error());
  return nullptr;
}

Result<nlohmann::json> cmd_music_panel(const Call& call) {
  if (call.label != kMainLabel) return fail("Нет доступа");
  const std::string action = call.args["action"];
  if (action == "close" || action == "hide") return nullptr;  // no player is ever open in this build
  const auto& bounds = call.args["bounds"];
  if (bounds.is_null()) return fail("Нет размера");
  if (bounds[0].get<std::int64_t>() < 0 || bounds[1].get<std::int64_t>() < 0 || bounds[2].get<std::int64_t>() < 1 ||
      bounds[2].get<std::int64_t>() > kMaxPanelWidth || bounds[3].get<std::int64_t>() < 1 ||
      bounds[3].get<std::int64_t>() > kMaxPanelHeight)
    return fail("Размер окна");
  if (action != "bounds" && action != "open") return fail("Неизвестная команда");
  if (action == "bounds") return nullptr;
  if (!app_state().services->transport_url->get()) return fail("Сеть занята");
  const auto& link_arg = call.args["link"];
  auto url = parse_url(link_arg.is_string() ? link_arg.get<std::string>() : std::string());
  if (!url) return fail("Проверьте ссылку");
  if (!LinkPolicy{host_list(settings::player_hosts()), {}}.allows(*url)) return fail("Неизвестная площадка");
  return fail("Встроенный плеер недоступен");
}

}  // namespace vl
