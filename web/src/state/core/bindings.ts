import { readSide } from "../library/side_records";
import { browser, deezerTrackPage, trackKey } from "../search/provider_links";
import { searchSources } from "../search/search";
import type { PlayableTrack } from "./types";

// Operations that lower modules call and that modules built on them provide:
// the player announces the current track, the provider players close, the
// offline cache saves a track or clears itself, the mixes start, the equaliser
// follows "eq", tracks of outside services open. Each slot keeps a working
// stand-in until start-up (startPage) binds the real operation; nothing else
// sets them.

let publishHook: () => void = () => {};
let closeStationHook: () => Promise<void> = async () => {};
let saveToCacheHook: (track: PlayableTrack) => Promise<void> = async () => {};
let clearCacheHook: (includeImported: boolean) => Promise<void> = async () => {};
let startMixHook: (mode: number) => void = () => searchSources("");
let setupEqualiserHook: () => void = () => {};
let openRecordingHook: (track: PlayableTrack) => void = openInBrowser;
let openTrackHook: (link: string) => void = browser;

// Until the provider links land, an outside track opens its page in the browser.
function openInBrowser(track: PlayableTrack): void {
  const address = track.ID.startsWith("dz:") ? deezerTrackPage(trackKey(track.ID)) : track.link || readSide("link:", track.ID);
  if (address) browser(address);
}

// The current track to the overlay, tray, chat app and streaming page.
export function setPublishNowPlaying(hook: () => void): void {
  publishHook = hook;
}
export function publishNowPlaying(): void {
  publishHook();
}

// Closes an open provider player; with none open it waits for its pending commands.
export function setCloseStation(hook: () => Promise<void>): void {
  closeStationHook = hook;
}
export function closeStation(): Promise<void> {
  return closeStationHook();
}

// Saves a full track to the offline cache.
export function setSaveToCache(hook: (track: PlayableTrack) => Promise<void>): void {
  saveToCacheHook = hook;
}
export function saveToCache(track: PlayableTrack): Promise<void> {
  return saveToCacheHook(track);
}

// Removes the offline copies, with those of imported device files when asked.
export function setClearCache(hook: (includeImported: boolean) => Promise<void>): void {
  clearCacheHook = hook;
}
export function clearCache(includeImported: boolean): Promise<void> {
  return clearCacheHook(includeImported);
}

// Starts a mix: 0 "Моя волна", 1 "Открытия", 2 "Новые имена", 3 the device's wave.
export function setStartMix(hook: (mode: number) => void): void {
  startMixHook = hook;
}
export function startMix(mode: number): void {
  startMixHook(mode);
}

// Applies the pref "eq" to the audio path.
export function setSetupEqualiser(hook: () => void): void {
  setupEqualiserHook = hook;
}
export function setupEqualiser(): void {
  setupEqualiserHook();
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
