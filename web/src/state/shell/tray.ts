import { subscribeEvent } from "../../api/host";
import { toggleLike } from "../library/library";
import { playNext, playPrevious, togglePlay } from "../player/queue";
import { state } from "../core/ui_state";

// The tray menu's actions; nothing happens before someone has entered.
function trayAction(payload: unknown): void {
  if (state.name === "") return;
  if (payload === "toggle") togglePlay();
  else if (payload === "next") playNext();
  else if (payload === "previous") playPrevious();
  else if (payload === "favorite" && state.current) toggleLike(state.current);
}

export function listenTrayActions(): () => void {
  return subscribeEvent("tray-action", trayAction);
}
