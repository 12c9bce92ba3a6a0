import { render } from "preact";
import { loadEndpoints } from "./api/client";
import { Root } from "./app";
import { OverlayCard } from "./pages/overlay";
import { closeStation, openRecording, openTrack } from "./providers";
import { setClearCache, setCloseStation, setOpenRecording, setOpenTrack, setPublishNowPlaying, setSaveToCache, setSetupEqualiser, setStartMix } from "./state/core/bindings";
import { clearCache, saveToCache } from "./state/device/downloads";
import { listenToOverlay, publishNowPlaying } from "./state/shell/now_playing";
import { setupEqualiser } from "./state/player/equaliser";
import { startPlayer } from "./state/player/events";
import { startMix } from "./state/player/mix";
import { showToast } from "./state/core/ui_state";

// The operations lower modules reach through late bindings.
function bindOperations(): void {
  setCloseStation(closeStation);
  setOpenRecording(openRecording);
  setOpenTrack(openTrack);
  setPublishNowPlaying(publishNowPlaying);
  setSaveToCache(saveToCache);
  setClearCache(clearCache);
  setSetupEqualiser(setupEqualiser);
  setStartMix((mode) => void startMix(mode).catch(showToast));
}

// One page serves both windows: the overlay card, or the application once the
// shell has named the bases.
export async function startPage(root: HTMLElement): Promise<void> {
  if (location.hash === "#overlay") {
    document.body.style.background = "transparent";
    render(<OverlayCard />, root);
    return;
  }
  try {
    await loadEndpoints();
  } catch (error) {
    render(<p>{error instanceof Error ? error.message : String(error)}</p>, root);
    return;
  }
  bindOperations();
  listenToOverlay();
  startPlayer();
  render(<Root />, root);
}
