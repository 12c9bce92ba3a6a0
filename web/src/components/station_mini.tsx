import { closeStation } from "../state/core/bindings";
import { sourceTitle, tr } from "../state/core/i18n";
import { openPage, showToast, state } from "../state/core/ui_state";
import { IconButton } from "./icon_button";
import { CloseIcon } from "./icons";
import { ServiceBadge } from "./service_badge";

// The mini player's form while a provider player is open.
export function StationMini() {
  const station = state.station;
  if (!station) return null;
  const name = sourceTitle(station.source);
  return (
    <>
      <button type="button" class="miniTrack station" onClick={() => openPage("player")}>
        <ServiceBadge source={station.source} />
        <b>{station.title}</b>
      </button>
      <IconButton label={tr("Закрыть ", "Close ") + name} onClick={() => closeStation().catch(showToast)}>
        <CloseIcon />
      </IconButton>
    </>
  );
}
