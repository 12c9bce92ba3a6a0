import { notifyChange, state } from "../state/ui_state";
import { audio } from "./audio";

// Playback belongs to the player; until it registers, these keep the page
// coherent: search opens the panel, play toggles the element.
export const player = {
  searchSources(query: string): void {
    state.query = query;
    state.search = true;
    notifyChange();
  },
  togglePlay(): void {
    const element = audio();
    if (!element.src) return;
    if (element.paused) void element.play().catch(() => {});
    else element.pause();
  },
  playNext(): void {},
  playPrevious(): void {},
  startMix(_mode: number): void {
    player.searchSources("");
  },
  playTrack(_track: unknown): void {},
};
