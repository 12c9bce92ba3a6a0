import { setArtistPicture } from "../state/sources";
import { bases } from "./client";

export const artistsTimeoutMillis = 12_000;

// The loopback catalogue's artist list; names only, with their pictures remembered.
export async function loadArtists(query: string): Promise<string[]> {
  const response = await fetch(`${bases.catalog}/artists?q=${encodeURIComponent(query)}`, { signal: AbortSignal.timeout(artistsTimeoutMillis) });
  if (!response.ok) throw new Error(String(response.status));
  const answer: unknown = await response.json();
  if (!Array.isArray(answer)) return [];
  const names: string[] = [];
  for (const entry of answer) {
    if (typeof entry?.name !== "string" || entry.name === "") continue;
    names.push(entry.name);
    if (typeof entry.art === "string") setArtistPicture(entry.name, entry.art);
  }
  return names;
}
