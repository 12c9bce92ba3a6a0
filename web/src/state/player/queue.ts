import { audio, hasSource, nextGeneration } from "../../player/audio";
import { closeStation } from "../core/bindings";
import { startMixShowingFailure } from "./mix";
import { pref } from "../core/prefs";
import { isFullTrack } from "../core/sources";
import { playableFrom } from "../library/records";
import type { PlayableTrack } from "../core/types";
import { notifyChange, openPage, showToast, state } from "../core/ui_state";
import { playTrack } from "./play";
import { clearPreload } from "./preload";

// Tracks left by playNext, newest last; playPrevious takes them back.
const backHistory: PlayableTrack[] = [];

function waveMode(): number {
  return pref("localWave") ? 3 : 0;
}

export function togglePlay(): void {
  if (state.station) {
    openPage("player");
    return;
  }
  if (state.embed !== "") {
    state.embed = "";
    notifyChange();
  }
  if (!state.current) {
    startMixShowingFailure(waveMode());
    return;
  }
  if (!hasSource()) {
    void playTrack(state.current, state.queue);
    return;
  }
  const element = audio();
  if (element.paused) element.play().catch(showToast);
  else element.pause();
}

// Random pick among the entries after the current one; tests replace it.
let pickIndex: (count: number) => number = (count) => Math.floor(Math.random() * count);

export function playNext(): void {
  if (state.current) backHistory.push(state.current);
  const rest = state.queue.slice(1);
  if (rest.length > 0) {
    const pick = state.shuffle ? rest[pickIndex(rest.length)] : rest[0];
    void playTrack(pick, rest);
  } else if (pref("continue")) {
    startMixShowingFailure(waveMode());
  } else {
    audio().pause();
  }
}

export function playPrevious(): void {
  const back = backHistory.pop();
  if (back) void playTrack(back, [back, ...state.queue]);
  else audio().currentTime = 0;
}

// Drops the entries of one track from the queue; the stored queue keeps them
// until the next play.
export function removeFromQueue(trackID: string): void {
  state.queue = state.queue.filter((t) => t.ID !== trackID);
  notifyChange();
}

// Before a provider's player or widget opens: nothing of a play may go on.
export function stopForProvider(): void {
  void closeStation().catch(showToast);
  nextGeneration();
  audio().pause();
  state.loading = false;
  state.search = false;
  clearPreload();
  notifyChange();
}

export function toggleShuffle(): void {
  state.shuffle = !state.shuffle;
  notifyChange();
}

export function toggleRepeat(): void {
  state.repeat = !state.repeat;
  notifyChange();
}

// The stored queue as the session restores it: full tracks only, at most the
// first with "restore" 1; anything that is not a track is dropped.
export function restoredQueue(stored: unknown, restore: number): PlayableTrack[] {
  if (restore === 0 || !Array.isArray(stored)) return [];
  const queue = stored.map(playableFrom).filter((t): t is PlayableTrack => t !== undefined && isFullTrack(t));
  return restore === 1 ? queue.slice(0, 1) : queue;
}

export function resetQueueForTests(pick?: (count: number) => number): void {
  backHistory.length = 0;
  pickIndex = pick ?? ((count) => Math.floor(Math.random() * count));
}
