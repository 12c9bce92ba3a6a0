/*
 * Ties each command name the page may call to its arguments, the thread it runs on and the
 * function that does the work. The bridge reads this table for lookup, argument checks and
 * dispatch, so a command is added or changed here and in the page's own list together.
 */
#include "main/commands.h"

#include "main/commands/links.h"
#include "main/commands/music.h"
#include "main/commands/network.h"
#include "main/commands/overlay.h"
#include "main/commands/presence.h"
#include "main/commands/tray_window.h"
#include "main/commands/update.h"

namespace vl::shell {
namespace {

// Overlay sides beyond this are no window size at all; refuse them at the door.
constexpr double kMaxOverlaySide = 16384;

}  // namespace

const std::vector<CommandSpec>& command_table() {
  using K = ArgKind;
  using R = RunOn;
  // Built on the first call and kept unchanged, as queued tasks hold pointers to its entries.
  // Argument order is checking order. The two update commands share the serial worker, so an
  // install never overlaps a check, while pool bodies can overlap each other. Arguments without
  // bounds take the ArgSpec defaults: elapsed may be 0, but an overlay width of 0 is refused.
  static const std::vector<CommandSpec> table = {
      {"endpoints", {}, R::loop, cmd_endpoints},
      {"proxy", {{"address", K::text}}, R::loop, cmd_proxy},
      {"playing",
       {{"title", K::text}, {"artist", K::text}, {"compact", K::flag}, {"hide", K::flag}},
       R::loop,
       cmd_playing},
      {"external", {{"link", K::text}}, R::loop, cmd_external},
      {"update_tray",
       {{"title", K::text}, {"active", K::flag}, {"liked", K::flag}, {"logged", K::flag}, {"hide", K::flag}},
       R::loop,
       cmd_update_tray},
      {"check_update", {}, R::serial, cmd_check_update},
      {"focus_window", {}, R::loop, cmd_focus_window},
      {"register_login", {}, R::loop, cmd_register_login},
      {"install_update", {{"url", K::text}}, R::serial, cmd_install_update},
      {"discord_presence",
       {{"enabled", K::flag},
        {"title", K::text},
        {"artist", K::text},
        {"art", K::text},
        {"playing", K::flag},
        {"showArt", K::flag},
        {"showTime", K::flag},
        {"elapsed", K::number},
        {"duration", K::number}},
       R::loop,
       cmd_discord_presence},
      {"overlay",
       {{"width", K::number, 1, kMaxOverlaySide},
        {"height", K::number, 1, kMaxOverlaySide},
        {"position", K::byte},
        {"enabled", K::flag}},
       R::pool,
       cmd_overlay},
      {"provider_window", {{"link", K::text}}, R::pool, cmd_provider_window},
      {"music_transport", {{"session", K::text}, {"profile", K::optional_text}}, R::pool, cmd_music_transport},
      {"music_panel",
       {{"action", K::text}, {"link", K::optional_text}, {"bounds", K::optional_quad}},
       R::pool,
       cmd_music_panel},
  };
  return table;
}

}  // namespace vl::shell
