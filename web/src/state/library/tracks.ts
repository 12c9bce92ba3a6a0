import { TrackMediaURL } from "../../api/client";
import { downloadedTracks } from "../core/cache";
import { catalogTracks, loadSharedList } from "./catalog";
import { apiRequest } from "../core/requests";
import { completeRecording, fromCommons } from "./records";
import type { PlayableTrack } from "../core/types";
import { state } from "../core/ui_state";

// Names compared the way every list compares them: composed, trimmed, lower case
// (no locale), each run of white space one blank. Width variants stay apart.
export function normalizeText(text: string): string {
  return text.normalize("NFC").trim().toLowerCase().replace(/\s+/gu, " ");
}

export function sameTitleAndArtist(a: PlayableTrack, b: PlayableTrack): boolean {
  return normalizeText(a.Title) === normalizeText(b.Title) && normalizeText(a.Artist) === normalizeText(b.Artist);
}

// Title and performer in one key; a normalised text never holds a line break.
function matchKey(track: PlayableTrack): string {
  return normalizeText(track.Title) + "\n" + normalizeText(track.Artist);
}

const maxDurationGap = 2;

function knownDuration(seconds: number | undefined): boolean {
  return typeof seconds === "number" && Number.isFinite(seconds) && seconds !== 0;
}

function durationsAgree(a: number | undefined, b: number | undefined): boolean {
  return !knownDuration(a) || !knownDuration(b) || Math.abs((a as number) - (b as number)) <= maxDurationGap;
}

// Every row looks for a match, so each list keeps its entries by normalised key,
// built once per list: lists are replaced, never changed in place.
const keyIndexes = new WeakMap<readonly PlayableTrack[], Map<string, PlayableTrack[]>>();

function keyIndex(list: readonly PlayableTrack[]): Map<string, PlayableTrack[]> {
  let index = keyIndexes.get(list);
  if (index) return index;
  index = new Map();
  for (const entry of list) {
    const key = matchKey(entry);
    const bucket = index.get(key);
    if (bucket) bucket.push(entry);
    else index.set(key, [entry]);
  }
  keyIndexes.set(list, index);
  return index;
}

// A full track of the device, the shared list or the catalogue that stands for
// an outside one: same names, durations at most 2 s apart where both are known.
export function findPlayableMatch(track: PlayableTrack): PlayableTrack | undefined {
  const key = matchKey(track);
  for (const list of [downloadedTracks(), state.sharedTracks, catalogTracks]) {
    const found = keyIndex(list)
      .get(key)
      ?.find((candidate) => durationsAgree(track.duration, candidate.duration));
    if (found) return found;
  }
  return undefined;
}

const sharedIndexes = new WeakMap<readonly PlayableTrack[], Map<string, PlayableTrack>>();

// The shared list's entry of an ID, as the list is currently loaded.
export function sharedEntry(trackID: string): PlayableTrack | undefined {
  let index = sharedIndexes.get(state.sharedTracks);
  if (!index) {
    index = new Map(state.sharedTracks.map((t) => [t.ID, t]));
    sharedIndexes.set(state.sharedTracks, index);
  }
  return index.get(trackID);
}

export function isSharedTrack(track: PlayableTrack): boolean {
  return track.Shared === true || (track.ID.startsWith("vl:") && sharedEntry(track.ID) !== undefined);
}

// The track made ready for the audio element: a Commons stream, a ticketed
// shared stream, or a catalogue recording's address.
export async function resolvePlayable(track: PlayableTrack): Promise<PlayableTrack> {
  if (track.ID.startsWith("wc:") && !track.stream) {
    const answer = await apiRequest<unknown>("commons?id=" + encodeURIComponent(track.ID.slice(3)));
    const first = Array.isArray(answer) ? fromCommons(answer[0]) : undefined;
    return first ?? track;
  }
  if (track.ID.startsWith("vl:")) {
    if (state.shared && !isSharedTrack(track)) await loadSharedList();
    const entry = sharedEntry(track.ID) ?? catalogTracks.find((t) => t.ID === track.ID) ?? track;
    if (isSharedTrack(entry)) {
      const ticket = await apiRequest<unknown>("catalog?shared=play&id=" + encodeURIComponent(entry.ID));
      return {
        ...entry,
        Shared: true,
        stream: TrackMediaURL(entry, "audio") + "?ticket=" + encodeURIComponent(String(ticket)),
      };
    }
    return entry.stream ? entry : completeRecording(entry);
  }
  return track;
}
