import { palettes } from "../core/appearance";
import { gainLabel } from "../core/bands";
import { tr } from "../core/i18n";
import { tryOnLook, type Look } from "./look";
import { pref } from "../core/prefs";
import { storePref, writeEqualiser } from "../shell/settings";
import { postSocial } from "../social/social";
import type { Theme } from "../core/types";
import { showToast } from "../core/ui_state";

const builtInAuthor = "Vellomar";
export const winterPicture = "/art/winter.png";

// kind 1: a palette; kind 2: a palette with a background picture.
export interface WorkshopEntry extends Theme {
  kind: 1 | 2;
}

export function paletteIndex(name: string): number {
  return palettes.findIndex((p) => p.name === name);
}

function builtIns(): WorkshopEntry[] {
  return [
    { Name: "Состояние", Author: builtInAuthor, Palette: "Nord", Downloads: 0, kind: 2 },
    ...palettes.map((p): WorkshopEntry => ({
      Name: p.name,
      Author: builtInAuthor,
      Palette: p.name,
      Downloads: 0,
      kind: 1,
    })),
  ];
}

// The built-ins, then the published themes oldest first (a theme of an unknown
// palette has no look to give and is left out); ordered by `sort`, kept by
// `filter` and the search text.
export function workshopEntries(
  themes: readonly Theme[],
  filter: number,
  sort: number,
  search: string,
): WorkshopEntry[] {
  let list = [
    ...builtIns(),
    ...themes.filter((t) => paletteIndex(t.Palette) >= 0).map((t): WorkshopEntry => ({ ...t, kind: 1 })),
  ];
  if (sort === 1) list.reverse();
  else if (sort === 2) list = list.sort((a, b) => b.Downloads - a.Downloads);
  const needle = search.toLowerCase();
  return list.filter(
    (e) => (filter === 0 || filter === e.kind) && `${e.Name} ${e.Author}`.toLowerCase().includes(needle),
  );
}

function lookOf(entry: WorkshopEntry): Look {
  return { palette: paletteIndex(entry.Palette), bg: entry.kind === 2 ? winterPicture : "" };
}

export function tryOn(entry: WorkshopEntry): void {
  tryOnLook(lookOf(entry));
}

// Every install of a published theme counts; a built-in one sends nothing.
export async function install(entry: WorkshopEntry): Promise<void> {
  const look = lookOf(entry);
  if (!storePref("palette", look.palette) || !storePref("bg", look.bg)) return;
  if (entry.Author !== builtInAuthor) {
    try {
      await postSocial("install", entry.Name, entry.Author);
    } catch (error) {
      showToast(error);
      return;
    }
  }
  showToast("Установлено");
}

function currentPaletteName(): string {
  return palettes[pref("palette")].name;
}

// The publishing dialog's action: the current palette under the user's title.
export async function publishPalette(title: string): Promise<void> {
  await postSocial("publish", title, currentPaletteName());
}

export function presetGains(gains: readonly number[]): string {
  return gains.map((g) => gainLabel(g).replace(" dB", "")).join(" / ") + " dB";
}

export function applyEqualiserPreset(gains: readonly number[]): void {
  writeEqualiser(gains);
  showToast(tr("Пресет эквалайзера применён", "Equalizer preset applied"));
}
