import { invokeCommand } from "../api/host";
import { stopForProvider } from "../state/player/queue";
import type { SourceId } from "../state/core/sources";
import type { Station } from "../state/core/types";
import { notifyChange, openPage, showToast, state } from "../state/core/ui_state";

type Bounds = [number, number, number, number];

// Every `music_panel` command joins one chain, so the shell acts on them in
// the order they were issued; a failure is a toast and the chain goes on.
let chain: Promise<void> = Promise.resolve();
// The station most recently placed with "open" or "bounds".
let placed: Station | null = null;

export function sendPanelCommand(action: string, link?: string, bounds?: Bounds): Promise<void> {
  const args: { action: string; link?: string; bounds?: Bounds } = { action };
  if (link !== undefined) args.link = link;
  if (bounds !== undefined) args.bounds = bounds;
  chain = chain.then(() => invokeCommand("music_panel", args).then(() => {}, showToast));
  return chain;
}

// Shows a service's own player over the player page.
export function openStation(link: string, source: SourceId, title: string): void {
  stopForProvider();
  state.embed = "";
  state.station = { link, source, title };
  openPage("player");
}

// Closes the open station; without one, waits for the commands already issued.
export function closeStation(): Promise<void> {
  if (state.station === null) return chain;
  state.station = null;
  // "close" goes first: the panel's "hide" follows as the view lets go of it.
  const closed = sendPanelCommand("close");
  notifyChange();
  return closed;
}

// The station panel is covered while the search panel or a dialog lies over it.
export function stationCovered(): boolean {
  return state.search || state.modal !== "";
}

// The product of the CSS zooms from the root down to the element.
function zoomOf(element: Element): number {
  let zoom = 1;
  for (let e: Element | null = element; e; e = e.parentElement) {
    const z = Number.parseFloat(getComputedStyle(e).zoom);
    if (Number.isFinite(z) && z > 0) zoom *= z;
  }
  return zoom;
}

// The element's rectangle as drawn on the page. Engines differ on whether
// their client rectangles include an ancestor's CSS zoom: one that reports the
// layout width unscaled is scaled here, since the shell lays its player over
// the pixels the user sees.
export function drawnRect(element: HTMLElement): DOMRect {
  const rect = element.getBoundingClientRect();
  const zoom = zoomOf(element);
  const layout = element.offsetWidth;
  if (zoom === 1 || layout === 0 || Math.abs(rect.width - layout * zoom) <= Math.abs(rect.width - layout)) return rect;
  return new DOMRect(rect.x * zoom, rect.y * zoom, rect.width * zoom, rect.height * zoom);
}

// Lays the station's player over its host box in physical pixels: "open" for a
// new station or a reload, "bounds" to move (and show again) the placed one.
export function placeStation(station: Station, box: HTMLElement | null, reopen: boolean): void {
  if (stationCovered() || !box || box.getClientRects().length === 0) return;
  const rect = drawnRect(box);
  if (rect.width < 1 || rect.height < 1) return;
  const ratio = window.devicePixelRatio || 1;
  const bounds = [rect.x, rect.y, rect.width, rect.height].map((v) => Math.max(0, Math.round(v * ratio))) as Bounds;
  const fresh = reopen || placed !== station;
  placed = station;
  void sendPanelCommand(fresh ? "open" : "bounds", station.link, bounds);
}

// Tests start from a fresh page; the running page never calls this.
export function resetStationForTests(): void {
  chain = Promise.resolve();
  placed = null;
}
