import { bases } from "../../api/client";
import { audio } from "../../player/audio";
import { fontGroups } from "../core/appearance";
import { setupEqualiser } from "../player/equaliser";
import { publishNowPlaying } from "./now_playing";
import { pref, setPref, type PrefKey, type PresetPref } from "../core/prefs";
import { sourceOfPlatform } from "../core/sources";
import { applyTransport } from "./transport";
import { notifyChange, showToast, state } from "../core/ui_state";
import { switchAutostart } from "./window";
import { fontResolves } from "../core/font_check";

// A settings control's write; a storage that refuses it is a toast and the
// control keeps showing the stored value. Returns whether it was stored.
export function storePref(key: PrefKey, value: unknown): boolean {
  try {
    setPref(key, value);
    return true;
  } catch (error) {
    showToast(error);
    return false;
  }
}

const presenceKeys: readonly PrefKey[] = ["discord", "rpcArt", "rpcTime"];

// The write of switches and choices, with what a few keys do beyond the record.
// Start at log-on goes to the shell first and is stored only once it worked.
export function writePref(key: PrefKey, value: unknown): void {
  if (key === "autostart") {
    void switchAutostart(Boolean(value));
    return;
  }
  if (!storePref(key, value)) return;
  if (key === "proxy") applyTransport().catch(showToast);
  else if (presenceKeys.includes(key)) publishNowPlaying();
  else if (key === "platform") {
    state.source = sourceOfPlatform(value);
    notifyChange();
  } else if (key === "eq") setupEqualiser();
}

// The platform button at a place chooses the source searches use from now on.
export function choosePlatform(place: number): void {
  writePref("platform", place);
}

// A font group comes with its first font.
export function chooseFontFamily(family: number): void {
  const group = fontGroups[family];
  if (storePref("family", family)) storePref("font", group.find(fontResolves) ?? group[0]);
}

export function writeEqualiser(gains: readonly number[]): void {
  writePref("eq", [...gains]);
}

export function writeBand(band: number, gain: number): void {
  const gains = [...pref("eq")];
  gains[band] = gain;
  writePref("eq", gains);
}

export function savePreset(): void {
  const preset: PresetPref = { theme: pref("theme"), palette: pref("palette"), radius: pref("radius") };
  storePref("preset", preset);
}

// Each key goes back on its own, in order; a refused write stops there.
export function applyPreset(): void {
  const preset = pref("preset");
  if (!preset) return;
  for (const key of ["theme", "palette", "radius"] as const) {
    if (!storePref(key, preset[key])) return;
  }
}

export function clearSearchHistory(): void {
  state.history = [];
  if (storePref("history", [])) showToast("История очищена");
  else notifyChange();
}

export function resetSpeed(): void {
  if (storePref("speed", 1)) audio().playbackRate = 1;
}

// The catalogue server's page for a browser source of the streaming software.
export function obsAddress(): string {
  return bases.catalog + "/obs";
}

// The source stays on when the clipboard refuses; the address is on the page to copy by hand.
export async function createObsSource(): Promise<void> {
  if (!storePref("obs", true)) return;
  try {
    await navigator.clipboard.writeText(obsAddress());
    showToast("Ссылка на источник OBS скопирована");
  } catch (error) {
    showToast(error);
  }
}
