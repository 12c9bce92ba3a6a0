import { render } from "preact";
import { loadEndpoints } from "./api/client";
import { Root } from "./app";
import { rasterGlyphs } from "./components/glyph_raster";
import { OverlayCard } from "./pages/overlay";
import { closeStation, openRecording, openTrack } from "./providers";
import {
  setCloseStation,
  setOpenRecording,
  setOpenTrack,
  setPublishNowPlaying,
  setReadNameTags,
  setSaveToCache,
} from "./state/core/bindings";
import { saveToCache } from "./state/device/downloads";
import { readNameTags } from "./state/device/tags";
import { listenToOverlay, publishNowPlaying } from "./state/shell/now_playing";
import { listenForQuit } from "./state/shell/quit";
import { listenWindowVisibility } from "./state/shell/visibility";
import { startPlayer } from "./state/player/events";

// The operations lower modules reach through late bindings.
function bindOperations(): void {
  setCloseStation(closeStation);
  setOpenRecording(openRecording);
  setOpenTrack(openTrack);
  setSaveToCache(saveToCache);
  setPublishNowPlaying(publishNowPlaying);
  setReadNameTags(readNameTags);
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
  listenForQuit();
  listenWindowVisibility();
  listenToOverlay();
  startPlayer();
  render(<Root />, root);
  void rasterGlyphs();
}
