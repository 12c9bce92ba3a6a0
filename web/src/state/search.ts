import { type CatalogArtist, fetchArtists, searchCatalogue } from "../api/catalogue";
import { downloadedTracks } from "./cache";
import { loadCatalog } from "./catalog";
import { pref, setPref } from "./prefs";
import { apiRequest } from "./requests";
import { ALL_SOURCES, CATALOG_SOURCE, COMMONS_SOURCE, DEEZER_SOURCE, DEVICE_SOURCE, setArtistPicture, sourceOf, sourceOfPlatform, sources } from "./sources";
import { fromCatalogTrack, fromCommons, normalizeText } from "./tracks";
import type { PlayableTrack } from "./types";
import { notifyChange, state } from "./ui_state";

export type { CatalogArtist };

const historyLength = 10;

// The running search's cancel handle.
let searchCancel: AbortController | undefined;

// The source the settings chose (all sources by default).
export function chosenSource(): number {
  return sourceOfPlatform(pref("platform"));
}

// Until the searches land, searching opens the panel with the query.
export function searchSources(query: string, _source?: number): void {
  state.query = query;
  state.search = true;
  notifyChange();
}

export function setQuery(query: string): void {
  state.query = query;
  notifyChange();
}

// Abandons the running search's requests.
export function cancelSearch(): void {
  searchCancel?.abort();
  searchCancel = undefined;
}

// The current query to the front of the history, without repeats.
export function rememberQuery(): void {
  if (state.query.trim() === "") return;
  state.history = [state.query, ...state.history.filter((q) => q !== state.query)].slice(0, historyLength);
  setPref("history", state.history);
}

function isTrack(track: PlayableTrack | undefined): track is PlayableTrack {
  return track !== undefined;
}

// One source's hits: the catalogue server for outside services, the page itself
// for the device, the catalogues and Wikimedia Commons.
export async function catalogSearch(query: string, source: number, signal?: AbortSignal): Promise<PlayableTrack[]> {
  if (source === DEVICE_SOURCE || source === CATALOG_SOURCE || source === COMMONS_SOURCE) return searchDirectSources(query, source);
  const code = sources[source]?.code ?? "";
  if (code === "") return [];
  const answer = await searchCatalogue(query, code, signal);
  if (!answer.ok) throw new Error(sources[source].name + " недоступен");
  if (!Array.isArray(answer.body)) return [];
  return answer.body.map(fromCatalogTrack).filter(isTrack).filter((t) => sourceOf(t) === source && t.Title !== "" && t.Artist !== "");
}

// Every word of the query within the performer, title and album.
function matchingWords(list: readonly PlayableTrack[], query: string): PlayableTrack[] {
  const words = normalizeText(query).split(" ");
  return list.filter((t) => {
    const text = normalizeText(`${t.Artist} ${t.Title} ${t.Album}`);
    return words.every((word) => text.includes(word));
  });
}

export async function searchDirectSources(query: string, source: number): Promise<PlayableTrack[]> {
  if (source === COMMONS_SOURCE) {
    const answer = await apiRequest<unknown>("commons?q=" + encodeURIComponent(query));
    if (answer === null) throw new Error("Wikimedia Commons недоступен");
    return Array.isArray(answer) ? answer.map(fromCommons).filter(isTrack) : [];
  }
  const list = source === CATALOG_SOURCE ? await loadCatalog() : downloadedTracks();
  return matchingWords(list, query);
}

// Performers for the artist picker. A chosen source other than all sources or
// Deezer has no artist list: its search hits name the performers. Otherwise the
// catalogue's list, whose pictures are remembered.
export async function loadArtists(query: string): Promise<CatalogArtist[]> {
  const chosen = chosenSource();
  if (chosen !== ALL_SOURCES && chosen !== DEEZER_SOURCE) {
    if (query.trim() === "") return [];
    const performers = new Set((await catalogSearch(query, chosen)).map((t) => t.Artist));
    return [...performers].map((name) => ({ name, art: "" }));
  }
  const artists = await fetchArtists(query);
  for (const artist of artists) if (artist.art !== "") setArtistPicture(artist.name, artist.art);
  return artists;
}

// Whether rows show the badge of their service.
export function showServiceBadges(): boolean {
  return state.search || pref("service");
}
