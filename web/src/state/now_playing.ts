// The player registers how the current track is announced to the overlay,
// tray, chat app and streaming page; before that there is nothing to announce.
let publish: () => void = () => {};

export function setPublishNowPlaying(fn: () => void): void {
  publish = fn;
}

export function publishNowPlaying(): void {
  publish();
}
