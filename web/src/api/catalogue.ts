import { bases } from "./client";

export const artistsTimeoutMillis = 12_000;
export const searchTimeoutMillis = 15_000;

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

export interface CatalogueAnswer {
  ok: boolean;
  // The parsed list; undefined when the body is not JSON.
  body: unknown;
}

// One source's search on the loopback catalogue, abandoned after 15 s or when
// the caller's signal fires.
export async function searchCatalogue(query: string, code: string, signal?: AbortSignal): Promise<CatalogueAnswer> {
  const timeout = AbortSignal.timeout(searchTimeoutMillis);
  const params = new URLSearchParams([
    ["q", query],
    ["src", code],
  ]);
  const response = await fetch(`${bases.catalog}/search?${params}`, { signal: signal ? AbortSignal.any([timeout, signal]) : timeout });
  if (!response.ok) return { ok: false, body: undefined };
  try {
    return { ok: true, body: await response.json() };
  } catch {
    return { ok: true, body: undefined };
  }
}

// The catalogue's audio address of an Internet Archive track.
export function archiveStreamURL(trackID: string): string {
  return `${bases.catalog}/stream?id=${encodeURIComponent(trackID)}`;
}
