import type { PlayableTrack } from "./types";

export interface Source {
  name: string;
  prefix: string;
  code: string;
  color: string;
}

// Indexed by source number.
export const sources: readonly Source[] = [
  { name: "Deezer", prefix: "dz", code: "dz", color: "#a238ff" },
  { name: "SoundCloud", prefix: "sc", code: "sc", color: "#ff5500" },
  { name: "Spotify", prefix: "sp", code: "sp", color: "#1ed760" },
  { name: "Яндекс Музыка", prefix: "ym", code: "ym", color: "#ffcf00" },
  { name: "VK Музыка", prefix: "vk", code: "", color: "#0077ff" },
  { name: "YouTube", prefix: "yt", code: "yt", color: "#ff1100" },
  { name: "На устройстве", prefix: "local", code: "", color: "currentColor" },
  { name: "Vellomar", prefix: "vl", code: "", color: "#c3ff80" },
  { name: "Wikimedia Commons", prefix: "wc", code: "", color: "#50bde6" },
  { name: "Все источники", prefix: "", code: "", color: "currentColor" },
  { name: "Apple Music", prefix: "am", code: "am", color: "#ff4663" },
  { name: "YouTube Music", prefix: "ytm", code: "ytm", color: "#ff0033" },
  { name: "Internet Archive", prefix: "ia", code: "ia", color: "#d4d4d4" },
  { name: "Bandcamp", prefix: "bc", code: "", color: "#629aa9" },
];

export const DEEZER_SOURCE = 0;
export const ALL_SOURCES = 9;
export const DEVICE_SOURCE = 6;
export const CATALOG_SOURCE = 7;
export const COMMONS_SOURCE = 8;

// Source number at each place of the source buttons.
export const sourceOrder: readonly number[] = [9, 0, 5, 11, 1, 10, 2, 3, 4, 13, 12, 8, 7, 6];

export function sourceOfPlatform(place: unknown): number {
  return Number.isInteger(place) && (place as number) >= 0 && (place as number) < sourceOrder.length
    ? sourceOrder[place as number]
    : ALL_SOURCES;
}

export function sourceOf(track: { ID: string }): number {
  const prefix = track.ID.split(":", 1)[0];
  const found = sources.findIndex((s) => s.prefix !== "" && s.prefix === prefix);
  return found < 0 ? ALL_SOURCES : found;
}

const fullPrefixes = ["wc:", "vl:", "local:", "ia:"];

export function isFullTrack(track: { ID: string }): boolean {
  return fullPrefixes.some((p) => track.ID.startsWith(p));
}

// Built-in performer suggestions; the first thirty have pictures under /art.
export const suggestedArtists: readonly string[] = [
  "Lumen Harbor", "Mira Sol", "Kite Paper Club", "Northwind Choir", "Velvet Static", "Oda Linn",
  "Kestrel Avenue", "Nova Reyes", "Glass Orchard", "Ilya Moroz", "Saltwater Radio", "Amber Vale",
  "Dune Parade", "Teo Marchetti", "Hollow Pines", "Lena Brightwater", "Copper Satellites", "Yuki Arima",
  "Midnight Ferries", "Sasha Belova", "Polar Youth", "Ravi Anand", "Cedar & Smoke", "Juno Park",
  "Static Gardens", "Marta Quill", "Blue Foundry", "Elio Ferrante", "Neon Meridian", "Aster June",
  "Quiet Harbour", "Danya Volk", "Orange Tundra", "Pale Comets", "Isla Moreno", "Brass Lanterns",
  "Felix Aurum", "Silver Marsh", "Nadia Kern", "Hush Collective", "Tomas Reyne", "Wild Atlas",
  "Vera Linde", "Low Tide Hours", "Kai Soren", "Morning Engines", "Alma Tessaro", "Paper Herons",
  "Gleb Sarin", "Indigo Rooms", "Lotte Brandt", "Crimson Acre", "Ezra Vale", "Sunday Static",
  "Mila Dorne", "Foxglove Union", "Arlo Finch", "Harbour Radio Club", "Rina Takeda", "Granite Bloom",
  "Oskar Lind", "Velour Drive", "Tamsin Hale", "Lighthouse Keepers", "Nico Vance", "Ember Coast",
  "Zoya Kraft", "Honey Circuit", "Jonah Rell", "Summer Vessels", "Lev Astrov", "Moth & Mirror",
  "Clara Veil", "Atlas Bloom", "Dario Sol", "Fern Avenue", "Greta Moss", "Opal Harbor",
  "Yann Delory", "Tin Orchard", "Selma Ray", "Echo Parlour", "Boris Tal", "Willow Static",
  "Ines Varga", "Cobalt Hearts", "Milo Grant", "Frost Arcade", "Anouk Bell",
];

// The mixes' own seeds, all among the first thirty suggestions.
export const mixSeedArtists: readonly string[] = ["Lumen Harbor", "Northwind Choir", "Glass Orchard", "Saltwater Radio", "Neon Meridian"];

export function artistPicture(name: string): string {
  const place = suggestedArtists.indexOf(name);
  if (place >= 0 && place < 30) return `/art/a${place}.png`;
  const key = name.toLowerCase();
  if (key === "") return "/mark.svg";
  const cached = pictureMap.get(key);
  if (cached) return cached;
  let stored: string | null = null;
  try {
    stored = localStorage.getItem("artistArt:" + key);
  } catch {
    stored = null;
  }
  if (stored) {
    pictureMap.set(key, stored);
    return stored;
  }
  return "/mark.svg";
}

const pictureMap = new Map<string, string>();

export function setArtistPicture(name: string, address: string): void {
  if (!name || !address) return;
  const key = name.toLowerCase();
  pictureMap.set(key, address);
  try {
    localStorage.setItem("artistArt:" + key, address);
  } catch {
    // a full storage only loses the picture
  }
}

// Eight built-in release cards; number 4 is left out of the nine.
const releaseList: ReadonlyArray<readonly [string, string]> = [
  ["Tidal Lines", "Lumen Harbor"],
  ["Paper Lanterns", "Mira Sol, Oda Linn"],
  ["Северный свет", "Northwind Choir"],
  ["Static Bloom", "Velvet Static"],
  ["Unused", "Unused"],
  ["Night Ferries", "Midnight Ferries"],
  ["Orchard Hours", "Glass Orchard"],
  ["Copper Sky", "Copper Satellites"],
  ["Aster Fields", "Aster June"],
];

export const releaseCards: readonly PlayableTrack[] = releaseList
  .map(([title, artist], number) => ({ ID: `ref:${number}`, Title: title, Artist: artist, Album: title, art: `/art/r${number}.png` }))
  .filter((card) => card.ID !== "ref:4");
