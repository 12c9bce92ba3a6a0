import { bases } from "./client";

export const artistsTimeoutMillis = 12_000;

export interface CatalogArtist {
  name: string;
  art?: string;
}

// The loopback catalogue's artist list: entries with a name, and a picture where it has one.
export async function fetchArtists(query: string): Promise<CatalogArtist[]> {
  const response = await fetch(`${bases.catalog}/artists?q=${encodeURIComponent(query)}`, { signal: AbortSignal.timeout(artistsTimeoutMillis) });
  if (!response.ok) throw new Error(String(response.status));
  const answer: unknown = await response.json();
  if (!Array.isArray(answer)) return [];
  const artists: CatalogArtist[] = [];
  for (const entry of answer) {
    if (typeof entry?.name !== "string" || entry.name === "") continue;
    artists.push(typeof entry.art === "string" ? { name: entry.name, art: entry.art } : { name: entry.name });
  }
  return artists;
}
