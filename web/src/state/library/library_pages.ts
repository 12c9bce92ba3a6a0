import { tr } from "../core/i18n";
import type { Playlist, Track } from "../core/types";
import { state } from "../core/ui_state";

// The list names the library page passes to the list page.
export const likesList = "Любимые";
export const downloadsList = "Скачанные";

// A TrackID's reference in the library. The track list is replaced on every
// change, never edited in place, so each list gets its map once.
const trackMaps = new WeakMap<readonly Track[], Map<string, Track>>();

function libraryTrack(id: string): Track | undefined {
  const tracks = state.lib.Tracks;
  let map = trackMaps.get(tracks);
  if (!map) {
    map = new Map(tracks.map((t) => [t.ID, t]));
    trackMaps.set(tracks, map);
  }
  return map.get(id);
}

// The references of the IDs the library holds, in the IDs' order; the list is
// made again only when the IDs or the track list are replaced, so an
// unchanged list keeps its identity between renders.
const known = new WeakMap<readonly string[], { tracks: readonly Track[]; list: Track[] }>();

function knownTracks(ids: readonly string[]): Track[] {
  const made = known.get(ids);
  if (made && made.tracks === state.lib.Tracks) return made.list;
  const list = ids.map(libraryTrack).filter((t): t is Track => t !== undefined);
  known.set(ids, { tracks: state.lib.Tracks, list });
  return list;
}

// The cache index's TrackIDs in its order, one array per index.
const indexIDs = new WeakMap<Record<string, number>, string[]>();

function downloadedIDs(): string[] {
  let ids = indexIDs.get(state.cached);
  if (!ids) {
    ids = Object.keys(state.cached);
    indexIDs.set(state.cached, ids);
  }
  return ids;
}

export function playlistNamed(name: string): Playlist | undefined {
  return state.lib.Lists.find((l) => l.Name === name);
}

// The IDs a list page shows: the downloads, a playlist, or else the likes.
function listIDs(detail: string): readonly string[] {
  if (detail === downloadsList) return downloadedIDs();
  return playlistNamed(detail)?.IDs ?? state.lib.Likes;
}

export function listTracks(detail: string): Track[] {
  return knownTracks(listIDs(detail));
}

// A playlist's tile shows the first of its tracks the library knows.
export function playlistCoverTrack(list: Playlist): Track | undefined {
  for (const id of list.IDs) {
    const track = libraryTrack(id);
    if (track) return track;
  }
  return undefined;
}

// Saved albums whose track the library holds.
export function savedAlbums(): Track[] {
  return knownTracks(state.lib.Albums);
}

export function albumTitle(track: Track): string {
  return track.Album || track.Title;
}

export function downloadsCount(): number {
  return downloadedIDs().length;
}

export function trackCount(n: number): string {
  return n === 0 ? tr("Нет треков", "No tracks") : tr("Треков · ", "Tracks · ") + n;
}
