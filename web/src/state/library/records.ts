import { TrackMediaURL } from "../../api/client";
import type { PlayableTrack } from "../core/types";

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
  for (const key of numberKeys)
    if (typeof v[key] === "number" && Number.isFinite(v[key])) track[key] = v[key] as number;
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
  return completeRecording({
    ID,
    Title,
    Artist,
    Album,
    Cover: track.Cover === true,
    Motion: track.Motion === true,
    Lyrics: track.Lyrics === true,
  });
}

export function fromShared(value: unknown): PlayableTrack | undefined {
  const track = playableFrom(value);
  if (!track) return undefined;
  const shared: PlayableTrack = {
    ID: track.ID,
    Title: track.Title,
    Artist: track.Artist,
    Album: track.Album,
    Shared: true,
    Lyrics: false,
  };
  for (const key of ["Format", "SampleRate", "Bits", "duration"] as const)
    if (track[key] !== undefined) (shared as unknown as Record<string, unknown>)[key] = track[key];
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
  for (const key of ["duration", "art", "link"] as const)
    if (track[key] !== undefined) (hit as unknown as Record<string, unknown>)[key] = track[key];
  return hit;
}
