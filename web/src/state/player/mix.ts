import { isNewest, newestGeneration, nextGeneration } from "../../player/audio";
import { downloadedTracks } from "../core/cache";
import { catalogueLists, loadCatalog, loadSharedList } from "../library/catalog";
import { setPref } from "../core/prefs";
import { catalogSearch, searchSources } from "../search/search";
import { sources, type SourceId } from "../core/sources";
import { mixSeedArtists, suggestedArtists } from "../core/suggestions";
import { findPlayableMatch } from "../library/tracks";
import type { PlayableTrack } from "../core/types";
import { notifyChange, showToast, state } from "../core/ui_state";
import { playTrack } from "./play";
import { preloadTrack } from "./preload";

export const addMusicText = "Добавьте музыку в медиатеку";

// Mix modes: "Моя волна", "Открытия", "Новые имена" and the device's own wave.
const MixMode = { Wave: 0, Discoveries: 1, NewNames: 2, DeviceWave: 3 } as const;

// Services whose first hit opens in their own player when nothing here matches it.
const opensInPlayer = (source: SourceId) => sources[source].station === true || sources[source].links === "widget";
// "Новые имена" seeds from the suggestions after the first twenty.
const newNamesFrom = 20;

// The mixes' random draws; tests replace it.
let random: () => number = Math.random;

function drawIndex(count: number): number {
  return Math.min(count - 1, Math.floor(random() * count));
}

function draw<T>(list: readonly T[]): T {
  return list[drawIndex(list.length)];
}

// Uniform shuffle in place, from the last position down.
export function shuffle<T>(list: T[]): T[] {
  for (let i = list.length - 1; i > 0; i -= 1) {
    const j = drawIndex(i + 1);
    [list[i], list[j]] = [list[j], list[i]];
  }
  return list;
}

// The library's artists, then the performers of liked tracks it holds; each once.
export function tasteArtists(): string[] {
  const held = new Map(state.lib.Tracks.map((track) => [track.ID, track.Artist]));
  const liked = state.lib.Likes.flatMap((id) => (held.has(id) ? [held.get(id)!] : []));
  return [...new Set([...state.lib.Artists, ...liked])];
}

// Without taste artists everything passes; else the performer must be one of
// them, compared lower-cased and nothing else.
function tasteFilter(taste: readonly string[]): (list: readonly PlayableTrack[]) => PlayableTrack[] {
  if (taste.length === 0) return (list) => [...list];
  const names = new Set(taste.map((name) => name.toLowerCase()));
  return (list) => list.filter((track) => names.has(track.Artist.toLowerCase()));
}

function seedsFor(mode: number, taste: readonly string[]): readonly string[] {
  if (mode === MixMode.Wave && taste.length > 0) return taste;
  if (mode === MixMode.NewNames) return suggestedArtists.slice(newNamesFrom);
  return mixSeedArtists;
}

const noHits = (): PlayableTrack[] => [];

function stopLoading(): void {
  state.loading = false;
  notifyChange();
}

// The first answer with entries, or an empty list once every answer is empty.
function firstFilled(answers: ReadonlyArray<Promise<PlayableTrack[]>>): Promise<PlayableTrack[]> {
  return new Promise((done) => {
    let left = answers.length;
    if (left === 0) done([]);
    for (const answer of answers) {
      void answer.then((list) => {
        left -= 1;
        if (list.length > 0) done(list);
        else if (left === 0) done([]);
      });
    }
  });
}

// A mix plays without the user choosing a track: from the device, from an
// outside service's hits for a seed name, or from the catalogues and searches.
// Whenever a newer play begins meanwhile, it gives up quietly.
export async function startMix(mode: number = MixMode.Wave): Promise<void> {
  const downloaded = downloadedTracks();
  const source = state.source;
  if (source === "local" || (source === "all" && mode === MixMode.DeviceWave)) {
    if (downloaded.length === 0) showToast(addMusicText);
    else await playTrack(downloaded[0], downloaded);
    return;
  }
  const taste = tasteArtists();
  const seed = draw(seedsFor(mode, taste));
  state.loading = true;
  notifyChange();
  const g = nextGeneration();

  // The device is left above: what remains of the full sources is searched here.
  const direct = source === "all" || sources[source].links === "full";
  if (!direct) {
    const hits = await catalogSearch(seed, source).catch(noHits);
    if (!isNewest(g)) return;
    stopLoading();
    const matches = hits.map(findPlayableMatch).filter((t): t is PlayableTrack => t !== undefined);
    if (matches.length > 0) await playTrack(matches[0], matches);
    else if (hits.length > 0 && opensInPlayer(source)) await playTrack(hits[0]);
    else searchSources(seed);
    return;
  }

  const passing = tasteFilter(taste);
  const local = source === "all" ? passing([...downloaded, ...catalogueLists()]) : [];

  if ((source === "vl" || source === "all") && state.shared) {
    await loadSharedList().catch(() => {});
    if (!isNewest(g)) return;
    const shared = state.sharedTracks;
    if (shared.length > 0 && (source === "vl" || local.length === 0)) {
      const liked = passing(shared);
      const queue = liked.length > 0 ? liked : shared;
      stopLoading();
      await playTrack(draw(queue), queue);
      return;
    }
  }

  const answers: Array<Promise<PlayableTrack[]>> = [];
  if (source === "vl" || source === "all") answers.push(loadCatalog().then(passing, noHits));
  if (local.length === 0 && !(source === "all" && downloaded.length > 0)) {
    const searched: SourceId[] = source === "all" ? ["wc", "ia"] : source === "vl" ? [] : [source];
    for (const each of searched) answers.push(catalogSearch(seed, each).catch(noHits));
  }
  const pool = local.length > 0 ? local : await firstFilled(answers);
  if (!isNewest(g)) return;
  stopLoading();

  if (pool.length === 0) {
    if (source === "all" && downloaded.length > 0) await playTrack(downloaded[0], downloaded);
    else searchSources(seed);
    return;
  }
  const playing = playTrack(draw(pool), pool);
  const played = newestGeneration();
  const [lists] = await Promise.all([Promise.all(answers), playing]);
  if (!isNewest(played) || !state.current) return;
  appendAnswers(lists.flat());
}

// A mix started by a button or at the end of the queue; its failure is a toast.
export function startMixShowingFailure(mode: number): void {
  startMix(mode).catch(showToast);
}

// Step after the first play: the answers' other entries, shuffled, go after the queue.
function appendAnswers(entries: readonly PlayableTrack[]): void {
  const seen = new Set(state.queue.map((track) => track.ID));
  const added: PlayableTrack[] = [];
  for (const entry of entries) {
    if (seen.has(entry.ID)) continue;
    seen.add(entry.ID);
    added.push(entry);
  }
  if (added.length === 0) return;
  state.queue = [...state.queue, ...shuffle(added)];
  notifyChange();
  preloadTrack(state.queue[1]);
  try {
    setPref("lastQueue", state.queue);
  } catch (error) {
    showToast(error);
  }
}

export function setMixRandomForTests(draws?: () => number): void {
  random = draws ?? Math.random;
}
