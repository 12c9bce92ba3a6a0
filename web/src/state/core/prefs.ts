import { knownFonts } from "./appearance";
import { equaliserBands, maxGain, minGain } from "./bands";
import { Sections, type SectionName } from "./names";
import { settingsOrder, sourceLabel } from "./sources";
import { textMemo } from "./text_memo";
import type { PlayableTrack, Profile } from "./types";
import { notifyChange, state } from "./ui_state";

// A label is Russian, or [Russian, English] where the page shows both languages.
type Label = string | readonly [string, string];

// The settings section that shows a key; "" for keys no section shows.
type PrefSection = SectionName | "";

interface IndexSpec {
  kind: "index";
  section: PrefSection;
  def: number;
  labels: readonly Label[];
}
interface BoolSpec {
  kind: "bool";
  section: PrefSection;
  def: boolean;
}
interface NumberSpec {
  kind: "number";
  section: PrefSection;
  def: number;
  min: number;
  max: number;
}
interface TextSpec {
  kind: "text";
  section: PrefSection;
  def: string;
}
interface ValueSpec<T> {
  kind: "value";
  section: PrefSection;
  def: T;
  check: (value: unknown) => boolean;
  // Makes a value that passed the check whole, part by part.
  mend?: (value: unknown) => unknown;
}

type SpecOf<T> = T extends boolean
  ? BoolSpec
  : T extends number
    ? IndexSpec | NumberSpec
    : T extends string
      ? TextSpec | ValueSpec<string>
      : ValueSpec<T>;

export interface PresetPref {
  theme: number;
  palette: number;
  radius: number;
}

interface Prefs {
  lang: number;
  platform: number;
  append: number;
  autostart: boolean;
  autoUpdate: boolean;
  tray: boolean;
  economy: number;
  theme: number;
  palette: number;
  trans: boolean;
  glass: number;
  family: number;
  font: string;
  size: number;
  weight: number;
  radius: number;
  service: boolean;
  buttons: number;
  zoom: number;
  fullScale: number;
  nav: number;
  navStyle: number;
  searchStyle: number;
  autoHide: boolean;
  player: number;
  align: number;
  avatars: boolean;
  visual: number;
  seek: number;
  canvas: boolean;
  side: number;
  inset: boolean;
  restore: number;
  queue: boolean;
  next: boolean;
  queuePos: number;
  queueView: number;
  continue: boolean;
  enqueue: boolean;
  eq: number[];
  mini: number;
  edge: number;
  fill: number;
  progress: number;
  round: number;
  capsule: number;
  overlay: number;
  autoOverlay: boolean;
  shape: number;
  position: number;
  opacity: number;
  scale: number;
  width: number;
  height: number;
  bg: string;
  cover: string;
  cursor: string;
  knob: string;
  preset: PresetPref | null;
  filter: number;
  sort: number;
  discord: boolean;
  rpcArt: boolean;
  rpcTime: boolean;
  lastHistory: boolean;
  lastNow: boolean;
  compact: number;
  hidePaused: boolean;
  obs: boolean;
  cache: boolean;
  limit: number;
  cachePlayed: boolean;
  preload: boolean;
  cacheLike: boolean;
  cacheList: boolean;
  proxy: number;
  proxyURL: string;
  onlineMeta: boolean;
  onlineLocal: boolean;
  askedUsername: boolean;
  cacheIndex: Record<string, number>;
  guestProfile: Profile | null;
  history: string[];
  lastQueue: PlayableTrack[];
  listens: number;
  localWave: boolean;
  showLyrics: boolean;
  speed: number;
  started: boolean;
  volume: number;
}

export type PrefKey = keyof Prefs;

const G = Sections.general;
const V = Sections.appearance;
const P = Sections.player;
const M = Sections.mini;
const O = Sections.overlay;
const C = Sections.custom;
const W = Sections.workshop;
const I = Sections.integrations;
const S = Sections.storage;
const X = Sections.proxy;
const R = Sections.privacy;
const HIDDEN = "";

const index = (section: PrefSection, def: number, labels: readonly Label[]): IndexSpec => ({
  kind: "index",
  section,
  def,
  labels,
});
const bool = (section: PrefSection, def: boolean): BoolSpec => ({ kind: "bool", section, def });
const num = (section: PrefSection, def: number, min: number, max: number): NumberSpec => ({
  kind: "number",
  section,
  def,
  min,
  max,
});
const text = (section: PrefSection, def: string): TextSpec => ({ kind: "text", section, def });
const value = <T>(
  section: PrefSection,
  def: T,
  check: (v: unknown) => boolean,
  mend?: (v: unknown) => T,
): ValueSpec<T> => ({
  kind: "value",
  section,
  def,
  check,
  mend,
});

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const isIndexIn = (v: unknown, count: number) => Number.isInteger(v) && (v as number) >= 0 && (v as number) < count;

// Pictures come from the file picker as data URLs; the background may also be a
// secure link or the built-in workshop picture.
const builtInBackground = "/art/winter.png";
const isDataPicture = (v: string) => v.startsWith("data:image/");
const isBackground = (v: string) => isDataPicture(v) || v.startsWith("https://") || v === builtInBackground;
const isPictureSlot = (v: unknown) => typeof v === "string" && (v === "" || isDataPicture(v));

const edges = ["Сверху", "Снизу", "Слева", "Справа"] as const;
const defaultEq = equaliserBands.map(() => 0);

// The equaliser's gains are read band by band: a missing or non-numeric band
// counts 0, so a short or damaged list keeps the bands it has.
function gainsOf(v: unknown): number[] {
  const stored = v as unknown[];
  return defaultEq.map((_, band) => {
    const gain = stored[band];
    return typeof gain === "number" && Number.isFinite(gain) ? Math.min(maxGain, Math.max(minGain, gain)) : 0;
  });
}

// Platform buttons in their order; each place names a source of the source table.
export const platformLabels: readonly Label[] = settingsOrder.map(sourceLabel);

export const PREFS: { readonly [K in PrefKey]: SpecOf<Prefs[K]> } = {
  lang: index(G, 1, ["English", "Русский"]),
  platform: index(G, 0, platformLabels),
  append: index(G, 0, [
    ["В начало", "At top"],
    ["В конец", "At bottom"],
  ]),
  autostart: bool(G, false),
  autoUpdate: bool(G, true),
  tray: bool(G, true),
  economy: index(G, 2, [
    ["Выключено", "Off"],
    ["При сворачивании", "When minimized"],
    ["В фоне", "In background"],
  ]),

  theme: index(V, 0, ["Тёмная", "Светлая", "Системная"]),
  palette: index(V, 1, ["Под трек", "Neutral", "AMOLED", "Crimson", "Nord"]),
  trans: bool(V, false),
  glass: num(V, 84, 35, 100),
  family: index(V, 0, ["Система", "Модерн", "Засечки", "Моно"]),
  font: value(V, "Стандартный", (v) => typeof v === "string" && knownFonts.has(v)),
  size: index(V, 2, ["12", "14", "16 Авто", "18", "20"]),
  weight: index(V, 0, ["Авто", "400", "500", "600", "700"]),
  radius: index(V, 2, ["Нет", "Маленькое", "Среднее", "Большое"]),
  service: bool(V, false),
  buttons: index(V, 0, ["Авто", "Windows", "macOS"]),
  zoom: index(V, 2, ["75%", "90%", "100%", "110%", "125%"]),
  fullScale: index(V, 0, ["Авто", "75%", "90%", "100%", "110%", "125%"]),
  nav: index(V, 2, edges),
  navStyle: index(V, 0, ["Полный", "Круглый", "Плавающий"]),
  searchStyle: index(V, 0, ["Сверху", "Окном"]),
  autoHide: bool(V, false),

  player: index(P, 0, ["Обычный", "Пластинка", "Большой"]),
  align: index(P, 1, ["Слева", "Центр", "Справа"]),
  avatars: bool(P, true),
  visual: index(P, 0, ["Выключено", "Полоса", "На обложке"]),
  seek: index(P, 0, ["Обычный", "Тонкий", "Плавный"]),
  canvas: bool(P, true),
  side: index(P, 0, ["Слева", "Справа"]),
  inset: bool(P, false),
  restore: index(P, 2, ["Ничего", "Трек", "Очередь"]),
  queue: bool(P, true),
  next: bool(P, true),
  queuePos: index(P, 0, ["Снизу", "Слева", "Справа"]),
  queueView: index(P, 0, ["Обычный", "Развернутый"]),
  continue: bool(P, true),
  enqueue: bool(P, true),
  eq: value(P, defaultEq, Array.isArray, gainsOf),

  mini: index(M, 1, ["Полный", "Закруглённый", "Гибрид"]),
  edge: index(M, 1, edges),
  fill: index(M, 2, ["Тема", "Обложка", "Цвет обложки"]),
  progress: index(M, 1, ["Линия", "Фоном", "Вокруг обложки"]),
  round: index(M, 1, ["По умолчанию", "Круглая"]),
  capsule: index(M, 1, ["По умолчанию", "Капсула"]),

  overlay: index(O, 0, ["Отключен", "Полноэкранный", "Остров", "Карточка"]),
  autoOverlay: bool(O, false),
  shape: index(O, 0, ["Квадратная", "Скруглённая"]),
  position: index(O, 2, [
    "Позиция 1",
    "Позиция 2",
    "Позиция 3",
    "Позиция 4",
    "Позиция 5",
    "Позиция 6",
    "Позиция 7",
    "Позиция 8",
    "Позиция 9",
  ]),
  opacity: num(O, 90, 20, 100),
  scale: num(O, 100, 60, 140),
  width: num(O, 340, 260, 580),
  height: num(O, 58, 50, 140),

  bg: value(C, "", (v) => typeof v === "string" && (v === "" || isBackground(v))),
  cover: value(C, "", isPictureSlot),
  cursor: value(C, "", isPictureSlot),
  knob: value(C, "", isPictureSlot),
  preset: value<PresetPref | null>(
    C,
    null,
    (v) => isObject(v) && isIndexIn(v.theme, 3) && isIndexIn(v.palette, 5) && isIndexIn(v.radius, 4),
  ),

  filter: index(W, 0, ["Все", "Пресеты", "Фоны", "Эквалайзер"]),
  sort: index(W, 0, ["Популярные", "Новые", "Скачиваемые"]),

  discord: bool(I, true),
  rpcArt: bool(I, true),
  rpcTime: bool(I, true),
  lastHistory: bool(I, false),
  lastNow: bool(I, false),
  compact: index(I, 0, ["Стандартный", "Компактный"]),
  hidePaused: bool(I, false),
  obs: bool(I, false),

  cache: bool(S, true),
  limit: index(S, 1, ["1 ГБ", "2 ГБ", "5 ГБ", "10 ГБ", "∞"]),
  cachePlayed: bool(S, true),
  preload: bool(S, true),
  cacheLike: bool(S, false),
  cacheList: bool(S, false),

  // Its default depends on whether streaming is available: see proxyMode.
  proxy: index(X, 1, ["Выключено", "Обычный", "Потоковый", "Свой прокси", "Zapret"]),
  proxyURL: text(X, ""),

  onlineMeta: bool(R, true),
  onlineLocal: bool(R, false),

  askedUsername: bool(HIDDEN, false),
  cacheIndex: value<Record<string, number>>(
    HIDDEN,
    {},
    (v) => isObject(v) && Object.values(v).every((n) => typeof n === "number" && Number.isFinite(n) && n >= 0),
  ),
  guestProfile: value<Profile | null>(HIDDEN, null, isObject),
  history: value<string[]>(HIDDEN, [], (v) => Array.isArray(v) && v.every((q) => typeof q === "string")),
  // Entries are checked one by one where the queue is restored.
  lastQueue: value<PlayableTrack[]>(HIDDEN, [], Array.isArray),
  listens: num(HIDDEN, 0, 0, Number.MAX_SAFE_INTEGER),
  localWave: bool(HIDDEN, false),
  showLyrics: bool(HIDDEN, false),
  speed: num(HIDDEN, 1, 0.75, 2),
  started: bool(HIDDEN, false),
  volume: num(HIDDEN, 0.7, 0, 1),
};

export const prefSections = [G, V, P, M, O, C, W, I, S, X, R] as const;

export function prefKeysOf(section: string): PrefKey[] {
  return (Object.keys(PREFS) as PrefKey[]).filter((key) => PREFS[key].section === section);
}

function cloneDefault<T>(def: T): T {
  return typeof def === "object" && def !== null ? structuredClone(def) : def;
}

// A stored value that its control could not have produced reads as the default,
// so a damaged record never breaks a render.
function readSpec(entry: IndexSpec | BoolSpec | NumberSpec | TextSpec | ValueSpec<unknown>, raw: unknown): unknown {
  if (raw === undefined || raw === null) return cloneDefault(entry.def);
  switch (entry.kind) {
    case "bool":
      return Boolean(raw);
    case "index":
      return isIndexIn(raw, entry.labels.length) ? raw : entry.def;
    case "number":
      if (typeof raw !== "number" || !Number.isFinite(raw)) return entry.def;
      return Math.min(entry.max, Math.max(entry.min, raw));
    case "text":
      return typeof raw === "string" ? raw : entry.def;
    case "value":
      if (!entry.check(raw)) return cloneDefault(entry.def);
      return entry.mend ? entry.mend(raw) : raw;
  }
}

export function pref<K extends PrefKey>(key: K): Prefs[K] {
  return prefIn(state.prefs, key);
}

// A pref read from a record other than the session's, such as the one the
// main page sends to the overlay card.
export function prefIn<K extends PrefKey>(prefs: Record<string, unknown>, key: K): Prefs[K] {
  return readSpec(PREFS[key], prefs[key]) as Prefs[K];
}

// The lyrics shift of one track, in seconds.
export function trackOffset(trackID: string): number {
  const raw = state.prefs["offset:" + trackID];
  return typeof raw === "number" && Number.isFinite(raw) ? raw : 0;
}

export function prefsStorageKey(storageID: string): string {
  return "settings:" + storageID;
}

const longText = 4096;
const encodeLong = textMemo((text) => JSON.stringify(text));

// The record as JSON.stringify writes it. It is rewritten whole at every write
// and pictures make it megabytes long: their JSON text is kept, so a write
// encodes only the rest again.
export function recordText(record: Record<string, unknown>): string {
  const parts: string[] = [];
  for (const [key, value] of Object.entries(record)) {
    const text =
      typeof value === "string" && value.length >= longText
        ? encodeLong(value)
        : (JSON.stringify(value) as string | undefined);
    if (text !== undefined) parts.push(JSON.stringify(key) + ":" + text);
  }
  return "{" + parts.join(",") + "}";
}

// Writes first and adopts the record only when the write went through; a full
// storage reaches the caller and leaves everything as it was.
export function setPref(key: PrefKey | `offset:${string}`, value: unknown): void {
  const next = { ...state.prefs, [key]: value };
  localStorage.setItem(prefsStorageKey(state.storageID), recordText(next));
  state.prefs = next;
  notifyChange();
}

type ParsedRecord = { value: Record<string, unknown>; damaged: boolean };

// A stored record that does not parse as an object is reported, never thrown.
export function parseStoredObject(text: string | null): ParsedRecord {
  if (text === null || text === "") return { value: {}, damaged: false };
  try {
    const parsed: unknown = JSON.parse(text);
    if (isObject(parsed)) return { value: parsed, damaged: false };
  } catch {
    // fall through
  }
  return { value: {}, damaged: true };
}

const zoomFactors = [0.75, 0.9, 1, 1.1, 1.25];
const sizeFactors = [0.8, 0.9, 1, 1.1, 1.2];

export function interfaceScale(maximised: boolean): number {
  const full = pref("fullScale");
  const zoom = maximised && full !== 0 ? zoomFactors[full - 1] : zoomFactors[pref("zoom")];
  return zoom * sizeFactors[pref("size")];
}

export function nextSpeed(speed: number): number {
  return speed >= 2 ? 0.75 : speed + 0.25;
}

// The mode in force (pref "proxy"): the stored one or its default. A stored
// streaming mode counts as the system proxy while streaming is not allowed and
// stays stored for when it is again. A value no control writes (4 included)
// stays as it is and sends no proxy (see applyTransport).
export function proxyMode(streamingAllowed: boolean): number {
  const raw = state.prefs.proxy;
  if (raw === undefined || raw === null) return streamingAllowed ? 2 : 1;
  if (typeof raw !== "number") return NaN;
  return raw === 2 && !streamingAllowed ? 1 : raw;
}

export function labelText(label: Label, english: boolean): string {
  return typeof label === "string" ? label : english ? label[1] : label[0];
}

// The label of an option pref's current value.
export function optionLabel(key: PrefKey, english = false): string {
  const entry = PREFS[key];
  return entry.kind === "index" ? labelText(entry.labels[pref(key) as number], english) : "";
}
