import { invokeCommand } from "../api/host";
import { publishNowPlaying } from "./bindings";
import { pref } from "./prefs";
import { showToast } from "./ui_state";

export const overlayDelayMillis = 150;
export const overlayPublishDelayMillis = 300;
const fullWidthMargin = 32;
const fullHeightMargin = 55;
const minWidth = 260;
const minHeight = 50;

export interface OverlayRequest {
  enabled: boolean;
  mode: number;
  scale: number;
  position: number;
  width: number;
  height: number;
}

// What the overlay window should be now; it shows only while the main window is
// hidden when it follows the main window.
export function overlayRequest(pageHidden: boolean): OverlayRequest {
  const mode = pref("overlay");
  return {
    enabled: mode !== 0 && (!pref("autoOverlay") || pageHidden),
    mode,
    scale: pref("scale"),
    position: pref("position"),
    width: pref("width"),
    height: pref("height"),
  };
}

// Once the shell has placed the window, the card gets the current track.
export function sendOverlay(request: OverlayRequest): void {
  const full = request.mode === 1;
  invokeCommand("overlay", {
    enabled: request.enabled,
    width: full ? screen.availWidth - fullWidthMargin : Math.max((request.width * request.scale) / 100, minWidth),
    height: full ? screen.availHeight - fullHeightMargin : Math.max((request.height * request.scale) / 100, minHeight),
    position: request.position,
  })
    .then(() => setTimeout(publishNowPlaying, overlayPublishDelayMillis))
    .catch(showToast);
}
