import { pref } from "../core/prefs";
import { notifyChange } from "../core/ui_state";

// A try-on changes how the window looks for a moment and nothing else: it is
// an override that only the style variables read, so every write in the
// meantime (volume, queue, cache index) still stores the user's own look.

export interface Look {
  palette: number;
  bg: string;
}

const tryOnMillis = 2500;

let override: Look | null = null;

export function lookPalette(): number {
  return override ? override.palette : pref("palette");
}

export function lookBackground(): string {
  return override ? override.bg : pref("bg");
}

// Every try-on has its own timer, and whichever fires first ends the look.
export function tryOnLook(look: Look): void {
  override = look;
  notifyChange();
  setTimeout(() => {
    override = null;
    notifyChange();
  }, tryOnMillis);
}

export function resetLookForTests(): void {
  override = null;
}
