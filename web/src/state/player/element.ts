import { audio } from "../../player/audio";
import { applyVolume } from "../../player/equaliser";
import { nextSpeed, setPref } from "../core/prefs";
import { showToast } from "../core/ui_state";

// Whole minutes, ":" and two-digit seconds.
export function formatTime(seconds: number): string {
  const whole = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

export function seekTo(seconds: number): void {
  audio().currentTime = seconds;
}

export function setVolume(volume: number): void {
  applyVolume(volume);
  try {
    setPref("volume", volume);
  } catch (error) {
    showToast(error);
  }
}

// 1 → 1.25 → 1.5 → 1.75 → 2 → 0.75 → 1 …
export function cycleSpeed(): void {
  const element = audio();
  const rate = nextSpeed(element.playbackRate);
  element.defaultPlaybackRate = rate;
  element.playbackRate = rate;
  try {
    setPref("speed", rate);
  } catch (error) {
    showToast(error);
  }
}
