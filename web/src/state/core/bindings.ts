import { browser, deezerTrackPage, trackKey } from "./provider_links";
import { readSide } from "./side_records";
import type { PlayableTrack } from "./types";

interface NameTags {
  title?: string;
  artist?: string;
  album?: string;
}

// Operations whose modules are built on the modules that call them, each
// bound once at start-up (startPage):
// - the provider players close and a recording of an outside service opens:
//   the providers' module stops the queue before it shows a player, and the
//   queue closes that player and opens those recordings;
// - a service link opens: the providers' views are made of the shared
//   components, which open the links;
// - the offline cache saves a track: saving adds it to the library, and a
//   like in the library or the end of a play saves it;
// - what plays is told outside the page: the tray and the overlay card steer
//   the queue, and the element's seeks tell them;
// - a file's tags name an upload to the shared list: reading tags stores
//   covers and lyrics in the library.

let closeStationHook: () => Promise<void> = async () => {};
let openRecordingHook: (track: PlayableTrack) => void = openInBrowser;
let openTrackHook: (link: string) => void = () => {};
let saveToCacheHook: (track: PlayableTrack) => Promise<void> = async () => {};
let publishNowPlayingHook: () => void = () => {};
// Until the tag reader is bound, a file has no tags.
let readNameTagsHook: (file: Blob) => Promise<NameTags> = async () => ({});

// Until the provider links are bound, an outside track opens its page in the browser.
function openInBrowser(track: PlayableTrack): void {
  const address = track.ID.startsWith("dz:")
    ? deezerTrackPage(trackKey(track.ID))
    : track.link || readSide("link:", track.ID);
  if (address) browser(address);
}

// Closes an open provider player; with none open it waits for its pending commands.
export function setCloseStation(hook: () => Promise<void>): void {
  closeStationHook = hook;
}
export function closeStation(): Promise<void> {
  return closeStationHook();
}

// Opens a track of an outside service with that service.
export function setOpenRecording(hook: (track: PlayableTrack) => void): void {
  openRecordingHook = hook;
}
export function openRecording(track: PlayableTrack): void {
  openRecordingHook(track);
}

// Opens a service link where it belongs.
export function setOpenTrack(hook: (link: string) => void): void {
  openTrackHook = hook;
}
export function openTrack(link: string): void {
  openTrackHook(link);
}

// Saves a full track to the offline cache.
export function setSaveToCache(hook: (track: PlayableTrack) => Promise<void>): void {
  saveToCacheHook = hook;
}
export function saveToCache(track: PlayableTrack): Promise<void> {
  return saveToCacheHook(track);
}

// Tells the overlay card, the tray, the presence and the streaming page what plays.
export function setPublishNowPlaying(hook: () => void): void {
  publishNowPlayingHook = hook;
}
export function publishNowPlaying(): void {
  publishNowPlayingHook();
}

// Title, performer and album as a file's tags give them.
export function setReadNameTags(hook: (file: Blob) => Promise<NameTags>): void {
  readNameTagsHook = hook;
}
export function readNameTags(file: Blob): Promise<NameTags> {
  return readNameTagsHook(file);
}
