import type { PlayableTrack } from "./types";

// Operations that lower modules call and that modules built on them provide:
// the player announces the current track, the provider players close, the
// offline cache saves a track or clears itself, the equaliser follows "eq". Each slot keeps a harmless default until
// start-up (startPage) binds the real operation; nothing else sets them.

let publishHook: () => void = () => {};
let closeStationHook: () => Promise<void> = async () => {};
let saveToCacheHook: (track: PlayableTrack) => Promise<void> = async () => {};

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

let clearCacheHook: (includeImported: boolean) => Promise<void> = async () => {};
let setupEqualiserHook: () => void = () => {};

// Removes the offline copies, with those of imported device files when asked.
export function setClearCache(hook: (includeImported: boolean) => Promise<void>): void {
  clearCacheHook = hook;
}
export function clearCache(includeImported: boolean): Promise<void> {
  return clearCacheHook(includeImported);
}

// Applies the pref "eq" to the audio path.
export function setSetupEqualiser(hook: () => void): void {
  setupEqualiserHook = hook;
}
export function setupEqualiser(): void {
  setupEqualiserHook();
}
