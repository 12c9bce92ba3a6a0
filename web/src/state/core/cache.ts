import { createStore, del, get, set, type UseStore } from "idb-keyval";
import { pref, setPref } from "./prefs";
import { isFullTrack } from "./sources";
import type { PlayableTrack } from "./types";
import { notifyChange, state } from "./ui_state";

// The offline store: database "vellomar" (version 1), one store "audio" with keys
// given per value. It is opened once, when the page loads; every call waits for
// that open and runs in a transaction of its own (read-only for reads).
let store: UseStore | undefined;

function audioStore(): UseStore {
  store ??= createStore("vellomar", "audio");
  return store;
}

// Opens the database ahead of the first use.
export function openOfflineStore(): void {
  audioStore();
}

// Every entry belongs to the signed-in account (or the guest).
function cacheKey(entry: string): string {
  return state.storageID + ":" + entry;
}

// Read (no value), delete (null) or write; a failure rejects with the database's error.
export function cacheStore(entry: string): Promise<unknown>;
export function cacheStore(entry: string, value: unknown): Promise<void>;
export function cacheStore(entry: string, ...value: unknown[]): Promise<unknown> {
  const key = cacheKey(entry);
  if (value.length === 0 || value[0] === undefined) return get(key, audioStore());
  if (value[0] === null) return del(key, audioStore());
  return set(key, value[0], audioStore());
}

export function isCached(trackID: string): boolean {
  return Object.hasOwn(state.cached, trackID);
}

// The library's full tracks whose audio the device holds, in library order.
// Both the library's track list and the cache index are replaced on change,
// never edited in place, so the list is made again only when one of them is.
let downloaded: { tracks: unknown; cached: unknown; list: PlayableTrack[] } | undefined;

export function downloadedTracks(): PlayableTrack[] {
  if (downloaded?.tracks !== state.lib.Tracks || downloaded.cached !== state.cached) {
    const cached = state.cached;
    downloaded = {
      tracks: state.lib.Tracks,
      cached,
      list: state.lib.Tracks.filter((t) => isFullTrack(t) && Object.hasOwn(cached, t.ID)),
    };
  }
  return downloaded.list;
}

const localPrefix = "local:";

// The offline cache's size: the sum of the index's entries.
export function usedCacheBytes(): number {
  return Object.values(state.cached).reduce((sum, bytes) => sum + bytes, 0);
}

// The part of it that copies of imported device files take.
export function localCopyBytes(): number {
  return Object.entries(state.cached).reduce((sum, [id, bytes]) => (id.startsWith(localPrefix) ? sum + bytes : sum), 0);
}

export const noRoomText = "Недостаточно места в хранилище";

// The pref "limit" chooses 1, 2, 5 or 10 GiB or no limit.
const limitSizes = [1, 2, 5, 10].map((gib) => gib * 1024 ** 3);

export function cacheLimit(): number {
  return limitSizes[pref("limit")] ?? Infinity;
}

// Keeps a full track's audio body and counts it. A body that would pass the
// limit is refused and nothing is stored. The index is read again after the
// body's write, so saves that overlap keep each other's entries; when the
// index cannot be written (a full local storage) a new body is deleted again,
// so nothing is stored that is not counted.
export async function storeCached(track: PlayableTrack, body: Blob): Promise<void> {
  if (usedCacheBytes() + body.size > cacheLimit()) throw new Error(noRoomText);
  await cacheStore(track.ID, body);
  const next = { ...state.cached, [track.ID]: body.size };
  try {
    setPref("cacheIndex", next);
  } catch (error) {
    // An entry indexed before keeps its (replaced) body: it is still counted.
    if (!isCached(track.ID)) await cacheStore(track.ID, null).catch(() => {});
    throw error;
  }
  state.cached = next;
  notifyChange();
}

// Forgets a body stored a moment ago that no list may show, with its index entry.
export async function dropCached(trackID: string): Promise<void> {
  await cacheStore(trackID, null);
  if (!isCached(trackID)) return;
  const next = { ...state.cached };
  delete next[trackID];
  setPref("cacheIndex", next);
  state.cached = next;
  notifyChange();
}

// Megabytes with one decimal, as the storage page shows them.
export function megabytes(bytes: number): string {
  return (bytes / 1024 / 1024).toFixed(1);
}

export function resetCacheForTests(): void {
  store = undefined;
  downloaded = undefined;
}
