import type { PlayableTrack } from "./types";

// Operations that lower modules call and that modules built on them provide:
// the player announces the current track, the provider players close, the
// offline cache saves a track. Each slot keeps a harmless default until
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
