import { audio } from "../../player/audio";
import { publishNowPlaying, saveToCache } from "../core/bindings";
import { openOfflineStore } from "../core/cache";
import { pref, setPref } from "../core/prefs";
import { apiRequest } from "../core/requests";
import { isFullTrack } from "../core/sources";
import { notifyChange, showToast, state } from "../core/ui_state";
import { playNext } from "./queue";

// The listen report's value: the length in whole seconds, at least 1.
export function listenValue(duration: number): number {
  return Math.max(1, Math.round(duration));
}

function onTrackEnded(): void {
  const track = state.current;
  if (!track) return;
  const element = audio();
  if (state.token !== "" && Number.isFinite(element.duration)) {
    apiRequest("social", { Kind: "listen", Value: String(listenValue(element.duration)) }).catch(showToast);
  }
  try {
    setPref("listens", pref("listens") + 1);
  } catch (error) {
    showToast(error);
  }
  if (isFullTrack(track) && pref("cache") && pref("cachePlayed")) saveToCache(track).catch(showToast);
  if (state.repeat) {
    element.currentTime = 0;
    element.play().catch(showToast);
  } else {
    playNext();
  }
}

function followPlaying(): void {
  state.playing = !audio().paused;
  notifyChange();
}

// The engine's element and store come up with the page, before any session.
export function startPlayer(): void {
  openOfflineStore();
  const element = audio();
  element.addEventListener("play", followPlaying);
  element.addEventListener("pause", followPlaying);
  element.addEventListener("seeked", publishNowPlaying);
  element.addEventListener("durationchange", publishNowPlaying);
  element.addEventListener("ended", onTrackEnded);
}
