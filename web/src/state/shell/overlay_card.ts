import { openPlayerChannel } from "../../api/player_channel";
import { prefIn } from "../core/prefs";

// What the main page tells the overlay card; title and artist are absent while
// nothing is current.
export interface OverlayState {
  title?: string;
  artist?: string;
  art: string;
  playing: boolean;
  prefs: Record<string, unknown>;
}

// What the card tells the main page.
export type CardMessage = "ready" | "pause" | "skip" | "close";

const islandMode = 2;
const islandRadius = 80;
const roundedRadius = 18;

interface CardLook {
  mode: number;
  opacity: number;
  radius: number;
}

// The card's look from the main page's prefs; before any state it is a square
// card at 0.9.
export function cardLook(card: OverlayState | null): CardLook {
  const prefs = card?.prefs ?? {};
  const mode = prefIn(prefs, "overlay");
  return {
    mode,
    opacity: prefIn(prefs, "opacity") / 100,
    radius: mode === islandMode ? islandRadius : prefIn(prefs, "shape") ? roundedRadius : 0,
  };
}

const optionalText = (value: unknown) => value === undefined || typeof value === "string";

// Only a whole state from the main page replaces the card's.
function isOverlayState(data: unknown): data is OverlayState {
  if (typeof data !== "object" || data === null || Array.isArray(data)) return false;
  const s = data as Record<string, unknown>;
  return (
    optionalText(s.title) &&
    optionalText(s.artist) &&
    typeof s.art === "string" &&
    typeof s.playing === "boolean" &&
    typeof s.prefs === "object" &&
    s.prefs !== null &&
    !Array.isArray(s.prefs)
  );
}

export interface CardLink {
  send(message: CardMessage): void;
  stop(): void;
}

// The card takes over the channel: each state from the main page replaces the
// last, and the main page answers the greeting with the current one.
export function followMainPage(onState: (card: OverlayState) => void): CardLink {
  const channel = openPlayerChannel((data) => {
    if (isOverlayState(data)) onState(data);
  });
  channel.post("ready");
  return { send: (message) => channel.post(message), stop: () => channel.close() };
}
