import { player } from "../state/player/controls";
import { openPage, state } from "../state/ui_state";
import { IconButton } from "./icon_button";
import { StationMini } from "./station_mini";

export function MiniPlayer() {
  const track = state.current;
  if (state.station) {
    return (
      <div class="mini">
        <StationMini />
      </div>
    );
  }
  return (
    <div class="mini">
      <button type="button" class="miniTrack" onClick={() => openPage("player")}>
        <b>{track?.Title ?? ""}</b>
        <span>{track?.Artist ?? ""}</span>
      </button>
      <IconButton label={state.playing ? "Пауза" : "Играть"} onClick={() => player.togglePlay()}>
        <span>{state.playing ? "❚❚" : "▶"}</span>
      </IconButton>
    </div>
  );
}
