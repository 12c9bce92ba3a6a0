import { TrackMediaURL } from "../../api/client";
import { downloadedTracks } from "../device/cache";
import { catalogTracks, loadSharedList } from "./catalog";
import { apiRequest } from "../core/requests";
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
    const found = keyIndex(list).get(key)?.find((candidate) => durationsAgree(track.duration, candidate.duration));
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

// Outside answers and stored records become tracks key by key: a value of the
// wrong kind reads as absent, missing names as empty text.
const textKeys = ["art", "link", "stream", "Format"] as const;
const numberKeys = ["duration", "SampleRate", "Bits"] as const;
const flagKeys = ["Cover", "Motion", "Lyrics", "Shared"] as const;

export function playableFrom(value: unknown): PlayableTrack | undefined {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return undefined;
  const v = value as Record<string, unknown>;
  if (typeof v.ID !== "string" || v.ID === "") return undefined;
  const text = (x: unknown) => (typeof x === "string" ? x : "");
  const track: PlayableTrack = { ID: v.ID, Title: text(v.Title), Artist: text(v.Artist), Album: text(v.Album) };
  for (const key of textKeys) if (typeof v[key] === "string") track[key] = v[key] as string;
  for (const key of numberKeys) if (typeof v[key] === "number" && Number.isFinite(v[key])) track[key] = v[key] as number;
  for (const key of flagKeys) if (typeof v[key] === "boolean") track[key] = v[key] as boolean;
  return track;
}

// A catalogue recording gets its audio address and, with a cover, its picture.
export function completeRecording(track: PlayableTrack): PlayableTrack {
  const done: PlayableTrack = { ...track, stream: TrackMediaURL(track, "audio") };
  if (track.Cover) done.art = TrackMediaURL(track, "cover");
  return done;
}

export function fromRecording(value: unknown): PlayableTrack | undefined {
  const track = playableFrom(value);
  if (!track) return undefined;
  const { ID, Title, Artist, Album } = track;
  return completeRecording({ ID, Title, Artist, Album, Cover: track.Cover === true, Motion: track.Motion === true, Lyrics: track.Lyrics === true });
}

export function fromShared(value: unknown): PlayableTrack | undefined {
  const track = playableFrom(value);
  if (!track) return undefined;
  const shared: PlayableTrack = { ID: track.ID, Title: track.Title, Artist: track.Artist, Album: track.Album, Shared: true, Lyrics: false };
  for (const key of ["Format", "SampleRate", "Bits", "duration"] as const) if (track[key] !== undefined) (shared as unknown as Record<string, unknown>)[key] = track[key];
  return shared;
}

export function fromCommons(value: unknown): PlayableTrack | undefined {
  const track = playableFrom(value);
  if (!track) return undefined;
  const commons: PlayableTrack = { ID: track.ID, Title: track.Title, Artist: track.Artist, Album: track.Album };
  if (track.stream) commons.stream = track.stream;
  return commons;
}

export function fromCatalogTrack(value: unknown): PlayableTrack | undefined {
  const track = playableFrom(value);
  if (!track) return undefined;
  const hit: PlayableTrack = { ID: track.ID, Title: track.Title, Artist: track.Artist, Album: track.Album };
  for (const key of ["duration", "art", "link"] as const) if (track[key] !== undefined) (hit as unknown as Record<string, unknown>)[key] = track[key];
  return hit;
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
      return { ...entry, Shared: true, stream: TrackMediaURL(entry, "audio") + "?ticket=" + encodeURIComponent(String(ticket)) };
    }
    return entry.stream ? entry : completeRecording(entry);
  }
  return track;
}
