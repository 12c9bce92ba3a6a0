import { apiRequest } from "../core/requests";
import { fromRecording, fromShared } from "./records";
import type { PlayableTrack } from "../core/types";
import { notifyChange, showToast, state } from "../core/ui_state";

const catalogFreshMillis = 30_000;
const sharedFreshMillis = 30_000;

// The server catalogue as last loaded; replaced whole, never changed in place.
export let catalogTracks: PlayableTrack[] = [];
let catalogRequest: Promise<void> | undefined;
let catalogExpiry = 0;

let sharedRequest: Promise<void> | undefined;
let sharedFreshUntil = 0;

// The shared list followed by the catalogue list, made again when either changes.
let combined: { shared: PlayableTrack[]; catalog: PlayableTrack[]; list: PlayableTrack[] } | undefined;

export function catalogueLists(): PlayableTrack[] {
  if (combined?.shared !== state.sharedTracks || combined.catalog !== catalogTracks) {
    combined = { shared: state.sharedTracks, catalog: catalogTracks, list: [...state.sharedTracks, ...catalogTracks] };
  }
  return combined.list;
}

// At most one catalogue request per 30 s from its start, whatever its outcome;
// a failure keeps the last list.
export async function loadCatalog(): Promise<PlayableTrack[]> {
  if (!catalogRequest || performance.now() >= catalogExpiry) {
    catalogExpiry = performance.now() + catalogFreshMillis;
    catalogRequest = apiRequest<unknown>("catalog").then(
      (answer) => {
        if (!Array.isArray(answer)) return;
        catalogTracks = answer.map(fromRecording).filter((t): t is PlayableTrack => t !== undefined);
        notifyChange();
      },
      () => {},
    );
  }
  await catalogRequest;
  await loadSharedList().catch(() => {});
  return catalogueLists();
}

// The shared list: one request at a time unless forced, fresh for 30 s after an
// answer. A forced request makes an older one's answer void.
export function loadSharedList(force = false): Promise<void> {
  if (!state.shared || state.token === "") return Promise.resolve();
  if (!force && sharedRequest) return sharedRequest;
  if (!force && performance.now() < sharedFreshUntil) return Promise.resolve();
  const request: Promise<void> = apiRequest<unknown>("catalog?shared=list")
    .then((answer) => {
      if (sharedRequest !== request || !state.shared) return;
      const list = (typeof answer === "object" && answer !== null ? answer : {}) as {
        owner?: unknown;
        tracks?: unknown;
      };
      state.sharedOwner = list.owner === true;
      state.sharedTracks = (Array.isArray(list.tracks) ? list.tracks : [])
        .map(fromShared)
        .filter((t): t is PlayableTrack => t !== undefined);
      sharedFreshUntil = performance.now() + sharedFreshMillis;
      notifyChange();
    })
    .finally(() => {
      if (sharedRequest === request) sharedRequest = undefined;
    });
  sharedRequest = request;
  return request;
}

export function loadSharedListShowingFailure(): void {
  loadSharedList().catch(showToast);
}

// Access withdrawn: the shared list and its freshness go with it, and an answer
// still on its way changes nothing.
export function resetSharedAccess(): void {
  state.shared = false;
  state.sharedOwner = false;
  state.sharedTracks = [];
  sharedFreshUntil = 0;
  sharedRequest = undefined;
  notifyChange();
}

export function resetCatalogForTests(): void {
  catalogTracks = [];
  catalogRequest = undefined;
  catalogExpiry = 0;
  sharedRequest = undefined;
  sharedFreshUntil = 0;
  combined = undefined;
}
