import type { Library, Track } from "./types";

export const refusedChange = "Медиатека не может сохранить это изменение";

// The server refuses a whole library when any of these is broken, and keeps
// refusing every later upload, so the page checks each change before it applies it.
export const maxArtists = 500;
export const maxLists = 500;
export const maxTracks = 10_000;
export const maxPrivacyKeys = 20;
export const maxTrackTextBytes = 900;
export const maxArtistBytes = 150;
export const maxListNameBytes = 180;
export const maxPrivacyKeyBytes = 30;

export const trackIDPattern =
  /^(local:[a-f0-9-]{36}|vl:[0-9a-f]{24}|wc:[0-9]{1,14}|dz:[0-9]{1,14}|ref:[0-9]{1,2}|ytm?:[a-zA-Z0-9_-]{11}|sc:[a-zA-Z0-9_-]{1,32}|am:[0-9]{1,14}|au:[a-zA-Z0-9_-]{1,32}|ia:[a-zA-Z0-9._-]{1,80}|jm:[0-9]{1,14}|sp:[a-zA-Z0-9]{1,32}|ym:[0-9]{1,14}|vk:[a-zA-Z0-9_-]{1,32}|bc:[a-zA-Z0-9_-]{1,32})$/;

const encoder = new TextEncoder();
export const byteLength = (text: string) => encoder.encode(text).length;

export function validTrackID(id: string): boolean {
  return trackIDPattern.test(id);
}

export function validLibrary(lib: Library): boolean {
  if (lib.Artists.length > maxArtists || lib.Lists.length > maxLists || lib.Tracks.length > maxTracks) return false;
  const privacy = Object.entries(lib.Privacy);
  if (privacy.length > maxPrivacyKeys) return false;
  const ids = new Set<string>();
  for (const track of lib.Tracks) {
    if (!validTrackID(track.ID) || track.Title === "") return false;
    if (byteLength(track.Title) + byteLength(track.Artist) + byteLength(track.Album) > maxTrackTextBytes) return false;
    if (ids.has(track.ID)) return false;
    ids.add(track.ID);
  }
  if (lib.Artists.some((name) => byteLength(name) > maxArtistBytes)) return false;
  const lists = [...lib.Lists, { Name: "", IDs: lib.Likes }, { Name: "", IDs: lib.Albums }];
  for (const list of lists) {
    if (byteLength(list.Name) > maxListNameBytes) return false;
    if (list.IDs.some((id) => !ids.has(id))) return false;
  }
  return privacy.every(([key, value]) => byteLength(key) <= maxPrivacyKeyBytes && Number.isInteger(value) && value >= 0 && value <= 2);
}

// Whether the library takes a track reference it does not hold yet, by the same
// rules; a reference it already holds stays as it is. "" when it does, else the
// refusal to show.
export function trackRefusal(lib: Library, track: Track): string {
  if (lib.Tracks.some((t) => t.ID === track.ID)) return "";
  const fits =
    lib.Tracks.length < maxTracks &&
    validTrackID(track.ID) &&
    track.Title !== "" &&
    byteLength(track.Title) + byteLength(track.Artist) + byteLength(track.Album) <= maxTrackTextBytes;
  return fits ? "" : refusedChange;
}
