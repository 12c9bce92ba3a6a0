import { audio } from "../../player/audio";
import { searchSources } from "../search";

// Playback belongs to the player; until it lands, these keep the page coherent:
// play toggles the element, a mix opens the search panel.
export const player = {
  togglePlay(): void {
    const element = audio();
    if (!element.src) return;
    if (element.paused) void element.play().catch(() => {});
    else element.pause();
  },
  playNext(): void {},
  playPrevious(): void {},
  startMix(_mode: number): void {
    searchSources("");
  },
  playTrack(_track: unknown): void {},
};
