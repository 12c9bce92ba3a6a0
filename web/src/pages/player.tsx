import { PlayerView } from "../components/player_view";
import { StationPanel, Widget } from "../providers";
import { state } from "../state/ui_state";

// The player page: a service's own player while a station is open, else the
// embed frame of a service link (when one is shown) above the player.
export function PlayerPage() {
  if (state.station) return <StationPanel />;
  return (
    <>
      {state.embed !== "" && <Widget />}
      <PlayerView full />
    </>
  );
}
