#include "commands.h"

#include "commands/bodies.h"

namespace vl {
namespace {

// Overlay sides beyond this are no window size at all; refuse them at the door.
constexpr double kMaxOverlaySide = 16384;

}  // namespace

const std::vector<CommandSpec>& command_table() {
  using K = ArgKind;
  static const std::vector<CommandSpec> table = {
      {"endpoints", {}, false, cmd_endpoints},
      {"proxy", {{"address", K::text}}, false, cmd_proxy},
      {"playing", {{"title", K::text}, {"artist", K::text}, {"compact", K::flag}, {"hide", K::flag}}, false, cmd_playing},
      {"external", {{"link", K::text}}, false, cmd_external},
      {"update_tray",
       {{"title", K::text}, {"active", K::flag}, {"liked", K::flag}, {"logged", K::flag}, {"hide", K::flag}},
       false,
       cmd_update_tray},
      {"check_update", {}, false, cmd_check_update},
      {"focus_window", {}, false, cmd_focus_window},
      {"register_login", {}, false, cmd_register_login},
      {"install_update", {{"url", K::text}}, false, cmd_install_update},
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
       false,
       cmd_discord_presence},
      {"overlay",
       {{"width", K::number, 1, kMaxOverlaySide},
        {"height", K::number, 1, kMaxOverlaySide},
        {"position", K::byte},
        {"enabled", K::flag}},
       true,
       cmd_overlay},
      {"provider_window", {{"link", K::text}}, true, cmd_provider_window},
      {"music_transport", {{"session", K::text}, {"profile", K::optional_text}}, true, cmd_music_transport},
      {"music_panel", {{"action", K::text}, {"link", K::optional_text}, {"bounds", K::optional_quad}}, true,
       cmd_music_panel},
  };
  return table;
}

}  // namespace vl
