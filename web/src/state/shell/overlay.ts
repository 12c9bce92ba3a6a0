import { invokeCommand } from "../../api/host";
import { publishNowPlaying } from "./now_playing";
import { pref } from "../core/prefs";
import { showToast } from "../core/ui_state";

export const overlayDelayMillis = 150;
const overlayPublishDelayMillis = 300;
const fullWidthMargin = 32;
const fullHeightMargin = 55;
const minWidth = 260;
const minHeight = 50;

interface OverlayRequest {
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

interface OverlayArgs {
  enabled: boolean;
  width: number;
  height: number;
  position: number;
}

// The command's arguments: full screen takes the screen's free area, the other
// modes the size prefs scaled, never below the smallest card.
export function overlayArgs(
  request: OverlayRequest,
  screenArea: { availWidth: number; availHeight: number },
): OverlayArgs {
  const full = request.mode === 1;
  return {
    enabled: request.enabled,
    width: full ? screenArea.availWidth - fullWidthMargin : Math.max((request.width * request.scale) / 100, minWidth),
    height: full
      ? screenArea.availHeight - fullHeightMargin
      : Math.max((request.height * request.scale) / 100, minHeight),
    position: request.position,
  };
}

// Once the shell has placed the window, the card gets the current track.
export function sendOverlay(request: OverlayRequest): void {
  invokeCommand("overlay", overlayArgs(request, screen))
    .then(() => setTimeout(publishNowPlaying, overlayPublishDelayMillis))
    .catch(showToast);
}
