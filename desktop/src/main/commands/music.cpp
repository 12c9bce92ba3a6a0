/*
 * Opens music sites in windows of their own and hands panel actions to the embedded player. A site
 * link must pass the configured host list first; its host then names the window and bounds where
 * that window may navigate. The window is created on the event loop, while the command waits and
 * passes on any error.
 */
#include "main/commands/music.h"

#include <future>

#include "main/app.h"
#include "main/link_policy.h"
#include "platform/gui.h"
#include "platform/site_window.h"
#include "provider_player/panel.h"
#include "vl/settings.h"

namespace vl::shell {
namespace {

constexpr int kProviderWidth = 1080;
constexpr int kProviderHeight = 740;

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
  // Captures a copy of host, so the filter doesn't depend on this call's locals.
  auto filter = [host](const std::string& uri) { return site_navigation_allowed(host, uri); };
  // Windows belong to the event loop; this task waits for it.
  std::promise<Result<void>> done;
  platform::on_loop([&] {
    done.set_value(
        platform::open_site_window(label, "Vellomar · " + host, url->href(), kProviderWidth, kProviderHeight, filter));
  });
  if (auto r = done.get_future().get(); !r) return std::unexpected(r.error());
  return nullptr;
}

Result<nlohmann::json> cmd_music_panel(const Call& call) {
  auto& state = app_state();
  // Subscripting const JSON needs the key to exist, so an omitted link or bounds must arrive here
  // as null.
  const player::PanelCall args{call.label, call.args["action"].get_ref<const std::string&>(), call.args["link"],
                               call.args["bounds"]};
  if (auto r = player::music_panel(args, *state.services->transport_url, *state.transport.profile); !r)
    return std::unexpected(r.error());
  return nullptr;
}

}  // namespace vl::shell
