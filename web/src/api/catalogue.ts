import { bases } from "./client";

const artistsTimeoutMillis = 12_000;
const searchTimeoutMillis = 15_000;

export interface CatalogArtist {
  name: string;
  art: string;
  fans?: number;
}

// The loopback catalogue's artist list (its chart for an empty query): entries
// with a name, their picture or "". A refused request answers no artists;
// network failures and the time-out reach the caller.
export async function fetchArtists(query: string): Promise<CatalogArtist[]> {
  const response = await fetch(`${bases.catalog}/artists?q=${encodeURIComponent(query)}`, {
    signal: AbortSignal.timeout(artistsTimeoutMillis),
  });
  if (!response.ok) return [];
  let answer: unknown;
  try {
    answer = await response.json();
  } catch {
    return [];
  }
  if (!Array.isArray(answer)) return [];
  const artists: CatalogArtist[] = [];
  for (const entry of answer) {
    if (typeof entry?.name !== "string" || entry.name === "") continue;
    const artist: CatalogArtist = { name: entry.name, art: typeof entry.art === "string" ? entry.art : "" };
    if (typeof entry.fans === "number" && Number.isFinite(entry.fans)) artist.fans = entry.fans;
    artists.push(artist);
  }
  return artists;
}

interface CatalogueAnswer {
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
  const response = await fetch(`${bases.catalog}/search?${params}`, {
    signal: signal ? AbortSignal.any([timeout, signal]) : timeout,
  });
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
