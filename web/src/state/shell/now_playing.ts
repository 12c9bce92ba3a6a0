import { invokeCommand } from "../../api/host";
import { openPlayerChannel, type PlayerChannel } from "../../api/player_channel";
import { audio } from "../../player/audio";
import { coverFor } from "../library/covers";
import type { OverlayState } from "./overlay_card";
import { playNext, togglePlay } from "../player/queue";
import { pref, setPref } from "../core/prefs";
import { showToast, state } from "../core/ui_state";

// What plays, told to the four places outside the main page: the overlay card,
// the tray menu, the chat app's presence and the streaming page.

let channel: PlayerChannel | undefined;

const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

function overlayState(): OverlayState {
  const track = state.current;
  if (!track) return { art: "", playing: state.playing, prefs: state.prefs };
  return { title: track.Title, artist: track.Artist, art: coverFor(track), playing: state.playing, prefs: state.prefs };
}

function trayArgs() {
  const track = state.current;
  return {
    title: track ? track.Artist + " — " + track.Title : "",
    active: state.playing,
    liked: track !== null && state.lib.Likes.includes(track.ID),
    // The guest has entered too.
    logged: state.name !== "",
    hide: pref("tray"),
  };
}

// The presence shows the track's own picture, never a stand-in cover.
function presenceArgs() {
  const track = state.current;
  const element = audio();
  return {
    enabled: pref("discord"),
    title: track?.Title ?? "",
    artist: track?.Artist ?? "",
    art: typeof track?.art === "string" ? track.art : "",
    playing: state.playing,
    showArt: pref("rpcArt"),
    showTime: pref("rpcTime"),
    elapsed: finite(element.currentTime) ? element.currentTime : 0,
    duration: finite(element.duration) ? element.duration : finite(track?.duration) ? track.duration : 0,
  };
}

function streamingPageArgs() {
  const track = state.current;
  return {
    title: pref("obs") ? (track?.Title ?? "") : "",
    artist: track?.Artist ?? "",
    compact: pref("compact") !== 0,
    hide: pref("hidePaused") && !state.playing,
  };
}

const ignore = () => {};

// In this order, waiting for none of them.
export function publishNowPlaying(): void {
  channel?.post(overlayState());
  invokeCommand("update_tray", trayArgs()).catch(ignore);
  invokeCommand("discord_presence", presenceArgs()).catch(ignore);
  invokeCommand("playing", streamingPageArgs()).catch(ignore);
}

// The card's buttons and its greeting; "close" turns the overlay off, which the
// next overlay command carries out.
export function answerOverlay(message: unknown): void {
  if (message === "pause") togglePlay();
  else if (message === "skip") playNext();
  else if (message === "ready") publishNowPlaying();
  else if (message === "close") {
    try {
      setPref("overlay", 0);
    } catch (error) {
      showToast(error);
    }
  }
}

// The main page's end of the channel, opened once when the page starts.
export function listenToOverlay(): () => void {
  const opened = openPlayerChannel(answerOverlay);
  channel = opened;
  return () => {
    opened.close();
    if (channel === opened) channel = undefined;
  };
}
