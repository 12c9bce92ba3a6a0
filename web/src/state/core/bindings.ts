import { browser, deezerTrackPage, trackKey } from "./provider_links";
import { readSide } from "./side_records";
import type { PlayableTrack } from "./types";

// Operations whose modules are built on the modules that call them, each
// bound once at start-up (startPage):
// - the provider players close and a recording of an outside service opens:
//   the providers' module stops the queue before it shows a player, and the
//   queue closes that player and opens those recordings;
// - a service link opens: the providers' views are made of the shared
//   components, which open the links;
// - the offline cache saves a track: saving adds it to the library, and a
//   like in the library saves it.

let closeStationHook: () => Promise<void> = async () => {};
let openRecordingHook: (track: PlayableTrack) => void = openInBrowser;
let openTrackHook: (link: string) => void = () => {};
let saveToCacheHook: (track: PlayableTrack) => Promise<void> = async () => {};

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
