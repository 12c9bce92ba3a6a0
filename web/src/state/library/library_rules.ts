import type { Library, Track } from "../core/types";

export const refusedChange = "Медиатека не может сохранить это изменение";

// The server refuses a whole library when any of these is broken, and keeps
// refusing every later upload, so the page checks each change before it applies it.
const maxArtists = 500;
const maxLists = 500;
const maxTracks = 10_000;
const maxPrivacyKeys = 20;
const maxTrackTextBytes = 900;
const maxArtistBytes = 150;
const maxListNameBytes = 180;
const maxPrivacyKeyBytes = 30;

const trackIDPattern =
  /^(local:[a-f0-9-]{36}|vl:[0-9a-f]{24}|wc:[0-9]{1,14}|dz:[0-9]{1,14}|ref:[0-9]{1,2}|ytm?:[a-zA-Z0-9_-]{11}|sc:[a-zA-Z0-9_-]{1,32}|am:[0-9]{1,14}|au:[a-zA-Z0-9_-]{1,32}|ia:[a-zA-Z0-9._-]{1,80}|jm:[0-9]{1,14}|sp:[a-zA-Z0-9]{1,32}|ym:[0-9]{1,14}|vk:[a-zA-Z0-9_-]{1,32}|bc:[a-zA-Z0-9_-]{1,32})$/;

// UTF-8 bytes of a string, counted without encoding it: one byte per ASCII
// unit, two up to U+07FF, four per surrogate pair and three for the rest (a
// lone surrogate too, as the encoder writes U+FFFD for it).
export function byteLength(text: string): number {
  let bytes = text.length;
  for (let i = 0; i < text.length; i += 1) {
    const unit = text.charCodeAt(i);
    if (unit < 0x80) continue;
    if (unit < 0x800) bytes += 1;
    else if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      bytes += 2;
      i += 1;
    } else bytes += 2;
  }
  return bytes;
}

export function validTrackID(id: string): boolean {
  return trackIDPattern.test(id);
}

function trackTextFits(track: Track): boolean {
  return byteLength(track.Title) + byteLength(track.Artist) + byteLength(track.Album) <= maxTrackTextBytes;
}

// A change checks the whole library, and a library keeps most of its track
// references from one change to the next: each reference remembers the texts
// it passed with, so only new or edited ones are measured again.
const passedTracks = new WeakMap<Track, Track>();

function validTrack(track: Track): boolean {
  const passed = passedTracks.get(track);
  if (
    passed &&
    passed.ID === track.ID &&
    passed.Title === track.Title &&
    passed.Artist === track.Artist &&
    passed.Album === track.Album
  )
    return true;
  if (!validTrackID(track.ID) || track.Title === "" || !trackTextFits(track)) return false;
  passedTracks.set(track, { ID: track.ID, Title: track.Title, Artist: track.Artist, Album: track.Album });
  return true;
}

// Libraries that passed the check. A change to one of them checks again only
// the members it replaced: a like at 10,000 tracks then costs a lookup per
// like, not a pass over every track and list.
const passedLibraries = new WeakSet<Library>();
const trackIDSets = new WeakMap<readonly Track[], Set<string>>();

// The IDs of the tracks, or null when one fails or repeats; `passed` says the
// array passed before (a size that differs means it was edited in place).
function checkedTrackIDs(tracks: readonly Track[], passed: boolean): Set<string> | null {
  const known = trackIDSets.get(tracks);
  if (passed && known && known.size === tracks.length) return known;
  const ids = new Set<string>();
  for (const track of tracks) {
    if (!validTrack(track)) return null;
    if (ids.has(track.ID)) return null;
    ids.add(track.ID);
  }
  trackIDSets.set(tracks, ids);
  return ids;
}

const idListFits = (name: string, list: readonly string[], ids: Set<string>) =>
  byteLength(name) <= maxListNameBytes && list.every((id) => ids.has(id));

// `from`, when given, is the library the change started from: members `lib`
// shares with it (the same arrays and lists) are not checked again if `from`
// passed and the tracks are the same.
export function validLibrary(lib: Library, from?: Library): boolean {
  if (lib.Artists.length > maxArtists || lib.Lists.length > maxLists || lib.Tracks.length > maxTracks) return false;
  const privacy = Object.entries(lib.Privacy);
  if (privacy.length > maxPrivacyKeys) return false;
  const sameTracks = from !== undefined && passedLibraries.has(from) && from.Tracks === lib.Tracks;
  const ids = checkedTrackIDs(lib.Tracks, sameTracks);
  if (ids === null) return false;
  const kept = <T>(mine: T, theirs: T | undefined) => sameTracks && mine === theirs;
  if (!kept(lib.Artists, from?.Artists) && lib.Artists.some((name) => byteLength(name) > maxArtistBytes)) return false;
  const keptLists = new Set(sameTracks ? from.Lists : []);
  for (const list of lib.Lists) if (!keptLists.has(list) && !idListFits(list.Name, list.IDs, ids)) return false;
  if (!kept(lib.Likes, from?.Likes) && !idListFits("", lib.Likes, ids)) return false;
  if (!kept(lib.Albums, from?.Albums) && !idListFits("", lib.Albums, ids)) return false;
  const fits = privacy.every(
    ([key, value]) => byteLength(key) <= maxPrivacyKeyBytes && Number.isInteger(value) && value >= 0 && value <= 2,
  );
  if (fits) passedLibraries.add(lib);
  return fits;
}

// Whether the library takes a track reference it does not hold yet, by the same
// rules; a reference it already holds stays as it is. "" when it does, else the
// refusal to show.
export function trackRefusal(lib: Library, track: Track): string {
  if (lib.Tracks.some((t) => t.ID === track.ID)) return "";
  const fits = lib.Tracks.length < maxTracks && validTrackID(track.ID) && track.Title !== "" && trackTextFits(track);
  return fits ? "" : refusedChange;
}
