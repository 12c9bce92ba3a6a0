import { TrackMediaURL } from "../api/client";
import { apiRequest } from "./requests";
import type { PlayableTrack } from "./types";
import { notifyChange, showToast, state } from "./ui_state";

const catalogFreshMillis = 30_000;

export let catalogTracks: PlayableTrack[] = [];
let catalogAt = -Infinity;
let catalogLoad: Promise<void> | undefined;

function fromRecording(value: unknown): PlayableTrack | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const r = value as Record<string, unknown>;
  if (typeof r.ID !== "string") return undefined;
  const track: PlayableTrack = {
    ID: r.ID,
    Title: String(r.Title ?? ""),
    Artist: String(r.Artist ?? ""),
    Album: String(r.Album ?? ""),
    Cover: r.Cover === true,
    Motion: r.Motion === true,
    Lyrics: r.Lyrics === true,
  };
  track.stream = TrackMediaURL(track, "audio");
  if (track.Cover) track.art = TrackMediaURL(track, "cover");
  return track;
}

export function loadCatalog(): Promise<void> {
  if (performance.now() - catalogAt < catalogFreshMillis) return Promise.resolve();
  if (catalogLoad) return catalogLoad;
  catalogAt = performance.now();
  catalogLoad = (async () => {
    try {
      const answer = await apiRequest<unknown>("catalog");
      if (Array.isArray(answer)) {
        catalogTracks = answer.map(fromRecording).filter((t): t is PlayableTrack => t !== undefined);
        notifyChange();
      }
      if (state.shared) await loadSharedList();
    } catch {
      // the last list stays
    } finally {
      catalogLoad = undefined;
    }
  })();
  return catalogLoad;
}

const sharedFreshMillis = 30_000;
let sharedFreshUntil = 0;
let sharedRequest: Promise<void> | undefined;

function fromShared(value: unknown): PlayableTrack | undefined {
  if (typeof value !== "object" || value === null || typeof (value as { ID?: unknown }).ID !== "string") return undefined;
  return { ...(value as PlayableTrack), Shared: true, Lyrics: false };
}

// The shared catalogue's list, at most once per 30 s unless forced; a forced
// request voids the answer of an older one, and an answer that comes after the
// access went changes nothing.
export function loadSharedList(force = false): Promise<void> {
  if (!state.shared || state.token === "") return Promise.resolve();
  if (!force && sharedRequest) return sharedRequest;
  if (!force && performance.now() < sharedFreshUntil) return Promise.resolve();
  let request!: Promise<void>;
  request = (async () => {
    try {
      const answer = await apiRequest<{ owner?: unknown; tracks?: unknown } | null>("catalog?shared=list");
      if (sharedRequest !== request || !state.shared) return;
      const tracks = Array.isArray(answer?.tracks) ? answer.tracks : [];
      state.sharedOwner = answer?.owner === true;
      state.sharedTracks = tracks.map(fromShared).filter((t): t is PlayableTrack => t !== undefined);
      sharedFreshUntil = performance.now() + sharedFreshMillis;
      notifyChange();
    } finally {
      if (sharedRequest === request) sharedRequest = undefined;
    }
  })();
  sharedRequest = request;
  return request;
}

export function loadSharedListShowingFailure(): void {
  loadSharedList().catch(showToast);
}

// Access withdrawn: the shared list and its freshness go with it.
export function resetSharedAccess(): void {
  state.shared = false;
  state.sharedOwner = false;
  state.sharedTracks = [];
  sharedFreshUntil = 0;
  sharedRequest = undefined;
}

export function resetCatalogForTests(): void {
  catalogTracks = [];
  catalogAt = -Infinity;
  catalogLoad = undefined;
  sharedFreshUntil = 0;
  sharedRequest = undefined;
}
