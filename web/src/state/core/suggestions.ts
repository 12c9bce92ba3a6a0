import names from "./suggested_artists.json";
import type { PlayableTrack } from "./types";

// Built-in performer suggestions; the first thirty have pictures under /art.
export const suggestedArtists: readonly string[] = names;

// The mixes' own seeds, all among the first thirty suggestions.
export const mixSeedArtists: readonly string[] = [
  "Lumen Harbor",
  "Northwind Choir",
  "Glass Orchard",
  "Saltwater Radio",
  "Neon Meridian",
];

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
  .map(([title, artist], number) => ({
    ID: `ref:${number}`,
    Title: title,
    Artist: artist,
    Album: title,
    art: `/art/r${number}.png`,
  }))
  .filter((card) => card.ID !== "ref:4");
