import { PlayerView } from "../components/player_view";
import { shownWidget, StationPanel, Widget } from "../providers";
import { state } from "../state/core/ui_state";

// The player page: a service's own player while a station is open, else the
// embed frame of a service link in place of the player while one is shown.
export function PlayerPage() {
  if (state.station) return <StationPanel />;
  if (shownWidget()) return <Widget />;
  return <PlayerView full />;
}
