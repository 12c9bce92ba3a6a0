/*
 * Carries out the page's commands for the embedded player: it checks the caller, then the action
 * and the rectangle, and passes the work to the platform's child view functions. Whether a player
 * exists is asked anew on each call, not remembered here. The two cells are read only for "open".
 */
#include "provider_player/panel.h"

#include "platform/player_view.h"
#include "provider_player/player_policy.h"
#include "vl/url.h"

namespace vl::player {
namespace {

constexpr std::string_view kPageLabel = "main";
constexpr std::int64_t kMaxWidth = 24000;
constexpr std::int64_t kMaxHeight = 16000;

struct Rect {
  int x, y, width, height;
};

// Expects an array of four numbers. x and y may not be negative, and the sizes run from 1 to the
// caps: [0, 0, 24000, 16000] passes, a width of 0 or 24001 gives nothing.
std::optional<Rect> valid_rect(const nlohmann::json& b) {
  auto v = [&](int i) { return b[i].get<std::int64_t>(); };
  if (v(0) < 0 || v(1) < 0 || v(2) < 1 || v(2) > kMaxWidth || v(3) < 1 || v(3) > kMaxHeight) return std::nullopt;
  return Rect{int(v(0)), int(v(1)), int(v(2)), int(v(3))};
}

Result<void> open(const PanelCall& call, const Rect& r, bool existed, Cell<std::string>& transport_url,
                  Cell<std::string>& profile_cell) {
  // A null link becomes empty text, which does not parse, so it gets the same answer as a
  // malformed link.
  auto link = parse_url(call.link.is_string() ? call.link.get_ref<const std::string&>() : std::string());
  if (!link) return fail("Проверьте ссылку");
  auto key = provider_of_url(*link);
  if (!key) return fail("Неизвестная площадка");
  // "open" always builds a new player, whatever the link.
  if (existed)
    if (auto closed = platform::close_child_view(kPlayerLabel); !closed) return closed;
  // An earlier player is already closed here, so a failure from now on leaves the window without
  // one.
  auto transport = transport_url.get();
  if (!transport) return fail("Сеть занята");
  auto profile = profile_cell.get();
  if (!profile) return fail("Профиль занят");
  auto local = platform::local_data_folder();
  if (!local) return std::unexpected(local.error());

  platform::ChildViewSpec setup;
  setup.parent = std::string(call.caller);
  setup.label = kPlayerLabel;
  setup.url = link->href();
  // Stored data is kept apart by profile, route and platform. Profile "guest" with a transport and
  // the key "deezer.com" gives "/players/guest/frankfurt/deezer.com" under the local folder; with
  // both cells empty it is "/players/direct/deezer.com".
  setup.data_dir = *local + "/players";
  if (!profile->empty()) setup.data_dir += "/" + *profile;
  setup.data_dir += transport->empty() ? "/direct/" : "/frankfurt/";
  setup.data_dir += *key;
  setup.ephemeral = *profile == "guest";
  // The filter outlives this call, so it captures only the key, whose text lives as long as the
  // program.
  setup.navigation_filter = [key = *key](const std::string& uri) { return player_navigation_filter(key, uri); };
  if (!transport->empty()) {
    if (!parse_url(*transport)) return fail("Проверьте адрес");
    setup.proxy = *transport;
  }
  setup.x = r.x;
  setup.y = r.y;
  setup.width = r.width;
  setup.height = r.height;
  return platform::create_child_view(std::move(setup));
}

}  // namespace

Result<void> music_panel(const PanelCall& call, Cell<std::string>& transport_url, Cell<std::string>& profile) {
  if (call.caller != kPageLabel) return fail("Нет доступа");
  const bool exists = platform::child_view_exists(kPlayerLabel);
  // Closing or hiding a player that does not exist counts as success, and neither needs bounds.
  if (call.action == "close") return exists ? platform::close_child_view(kPlayerLabel) : Result<void>{};
  if (call.action == "hide") return exists ? platform::hide_child_view(kPlayerLabel) : Result<void>{};
  if (call.bounds.is_null()) return fail("Нет размера");
  auto rect = valid_rect(call.bounds);
  if (!rect) return fail("Размер окна");
  if (call.action == "bounds") {
    if (!exists) return {};
    if (auto r = platform::set_child_view_bounds(kPlayerLabel, rect->x, rect->y, rect->width, rect->height); !r)
      return r;
    // New bounds also show the view again, so "bounds" is what undoes "hide".
    return platform::show_child_view(kPlayerLabel);
  }
  if (call.action != "open") return fail("Неизвестная команда");
  return open(call, *rect, exists, transport_url, profile);
}

}  // namespace vl::player
