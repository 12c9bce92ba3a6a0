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

export async function loadSharedList(): Promise<void> {
  if (!state.shared || state.token === "") return;
  const answer = await apiRequest<unknown>("catalog?shared=list");
  if (Array.isArray(answer)) {
    state.sharedTracks = answer
      .filter((t) => typeof t === "object" && t !== null && typeof t.ID === "string")
      .map((t) => ({ ...t, Shared: true, Lyrics: false }));
    notifyChange();
  }
}

export function loadSharedListShowingFailure(): void {
  loadSharedList().catch(showToast);
}
