import { type CatalogArtist, fetchArtists, searchCatalogue } from "../../api/catalogue";
import { downloadedTracks } from "../core/cache";
import { loadCatalog } from "../library/catalog";
import { pref, setPref } from "../core/prefs";
import { apiRequest } from "../core/requests";
import { mergeOrder, sourceOf, sourceOfPlatform, sources, type SourceId } from "../core/sources";
import { setArtistPicture } from "../core/suggestions";
import { fromCatalogTrack, fromCommons } from "../library/records";
import { normalizeText } from "../library/tracks";
import type { PlayableTrack } from "../core/types";
import { notifyChange, notifySearch, showToast, state } from "../core/ui_state";

export type { CatalogArtist };

const historyLength = 10;
const searchPauseMillis = 260;

// The device's and the server catalogue's hits come first and whole; the
// others take turns, one hit each per pass.
const wholeFirst = mergeOrder.filter((source) => sources[source].merge === "whole");
const inTurns = mergeOrder.filter((source) => sources[source].merge === "turns");

// Each search takes a number; a superseded one changes nothing.
let generation = 0;
// The running search's cancel handle.
let searchCancel: AbortController | undefined;

// The source the settings chose (all sources by default).
export function chosenSource(): SourceId {
  return sourceOfPlatform(pref("platform"));
}

export function isLinkQuery(query: string): boolean {
  return /^https?:/i.test(query.trim());
}

// Whether a query on a source starts a search at all.
export function searchable(query: string, source: SourceId): boolean {
  const trimmed = query.trim();
  return trimmed !== "" && !/^https?:\/\//i.test(trimmed) && sources[source].searchable;
}

// The merged hits of all sources: the device, the catalogues, then one hit of
// each other source per pass; a TrackID seen before is skipped.
export function mergeResults(lists: ReadonlyMap<SourceId, readonly PlayableTrack[]>): PlayableTrack[] {
  const seen = new Set<string>();
  const merged: PlayableTrack[] = [];
  const add = (track: PlayableTrack) => {
    if (seen.has(track.ID)) return;
    seen.add(track.ID);
    merged.push(track);
  };
  for (const source of wholeFirst) for (const track of lists.get(source) ?? []) add(track);
  const rest = inTurns.map((source) => lists.get(source) ?? []);
  const longest = Math.max(0, ...rest.map((list) => list.length));
  for (let k = 0; k < longest; k += 1) for (const list of rest) if (k < list.length) add(list[k]);
  return merged;
}

// The text shown when a search ended empty after some source failed.
export function failureText(source: SourceId): string {
  if (source === "sc" || source === "sp")
    return `Каталог не подключён. Поиск доступен на сайте ${sources[source].name}.`;
  return "Нет результатов в доступных каталогах";
}

const pause = (millis: number) => new Promise<void>((done) => setTimeout(done, millis));

// Opens the panel and searches: one source, or every source of the merge order
// with the hits merged as each answers. A fixed source of the settings cannot
// be left from the panel.
export function searchSources(query: string, source?: SourceId): void {
  const chosen = chosenSource();
  const asked = source ?? (state.search ? state.source : chosen);
  const effective = chosen === "all" ? asked : chosen;
  const typed = state.search && state.source === effective;
  generation += 1;
  const g = generation;
  searchCancel?.abort();
  const cancel = new AbortController();
  searchCancel = cancel;
  state.query = query;
  state.source = effective;
  state.search = true;
  state.results = [];
  state.searchError = "";
  state.busy = searchable(query, effective);
  // The device's tracks are at hand: its hits come with the key itself, so
  // the rows are made once per key, not emptied and made again.
  if (state.busy && effective === "local") {
    state.results = matchingWords(downloadedTracks(), query.trim());
    state.busy = false;
  }
  if (typed) notifySearch();
  else notifyChange();
  if (state.busy) void runSearch(query.trim(), effective, g, cancel.signal);
}

const isCurrent = (g: number) => g === generation && state.search;

async function runSearch(query: string, source: SourceId, g: number, signal: AbortSignal): Promise<void> {
  if (source !== "local") await pause(searchPauseMillis);
  if (!isCurrent(g)) return;
  const all = source === "all";
  const lists = new Map<SourceId, PlayableTrack[]>();
  let failed = 0;
  await Promise.all(
    (all ? mergeOrder : [source]).map(async (asked) => {
      try {
        const list = await catalogSearch(query, asked, signal);
        if (!isCurrent(g)) return;
        lists.set(asked, list);
        state.results = all ? mergeResults(lists) : list;
        if (state.results.length > 0) state.busy = false;
        notifySearch();
      } catch {
        failed += 1;
      }
    }),
  );
  if (!isCurrent(g)) return;
  if (state.results.length === 0 && failed > 0) state.searchError = failureText(source);
  state.busy = false;
  notifySearch();
}

// Abandons the running search's requests.
export function cancelSearch(): void {
  searchCancel?.abort();
  searchCancel = undefined;
}

// The current query to the front of the history, without repeats. A store that
// refuses the write costs the stored copy only: the history changes here and
// the caller goes on.
export function rememberQuery(): void {
  if (state.query.trim() === "") return;
  state.history = [state.query, ...state.history.filter((q) => q !== state.query)].slice(0, historyLength);
  try {
    setPref("history", state.history);
  } catch (error) {
    showToast(error);
  }
}

function isTrack(track: PlayableTrack | undefined): track is PlayableTrack {
  return track !== undefined;
}

// One source's hits: the catalogue server for outside services, the page itself
// for the device, the catalogues and Wikimedia Commons.
export async function catalogSearch(query: string, source: SourceId, signal?: AbortSignal): Promise<PlayableTrack[]> {
  if (source === "local" || source === "vl" || source === "wc") return searchDirectSources(query, source);
  const code = sources[source].code;
  if (code === undefined) return [];
  const answer = await searchCatalogue(query, code, signal);
  if (!answer.ok) throw new Error(sources[source].name + " недоступен");
  if (!Array.isArray(answer.body)) return [];
  return answer.body
    .map(fromCatalogTrack)
    .filter(isTrack)
    .filter((t) => sourceOf(t) === source && t.Title !== "" && t.Artist !== "");
}

// A track's words as a query meets them; a track reference is never edited, so
// each is normalised once, not on every key, and a key compares its three
// texts instead of joining them again.
interface SearchText {
  artist: string;
  title: string;
  album: string;
  text: string;
}
const searchTexts = new WeakMap<PlayableTrack, SearchText>();

function searchText(t: PlayableTrack): string {
  const known = searchTexts.get(t);
  if (known && known.artist === t.Artist && known.title === t.Title && known.album === t.Album) return known.text;
  const text = normalizeText(`${t.Artist} ${t.Title} ${t.Album}`);
  searchTexts.set(t, { artist: t.Artist, title: t.Title, album: t.Album, text });
  return text;
}

// Every word of the query within the performer, title and album.
function matchingWords(list: readonly PlayableTrack[], query: string): PlayableTrack[] {
  const words = normalizeText(query).split(" ");
  const hits: PlayableTrack[] = [];
  for (const t of list) {
    const text = searchText(t);
    if (words.every((word) => text.includes(word))) hits.push(t);
  }
  return hits;
}

export async function searchDirectSources(query: string, source: SourceId): Promise<PlayableTrack[]> {
  if (source === "wc") {
    const answer = await apiRequest<unknown>("commons?q=" + encodeURIComponent(query));
    if (answer === null) throw new Error("Wikimedia Commons недоступен");
    return Array.isArray(answer) ? answer.map(fromCommons).filter(isTrack) : [];
  }
  const list = source === "vl" ? await loadCatalog() : downloadedTracks();
  return matchingWords(list, query);
}

// Performers for the artist picker. A chosen source other than all sources or
// Deezer has no artist list: its search hits name the performers. Otherwise the
// catalogue's list, whose pictures are remembered.
export async function loadArtists(query: string): Promise<CatalogArtist[]> {
  const chosen = chosenSource();
  if (chosen !== "all" && chosen !== "dz") {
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
