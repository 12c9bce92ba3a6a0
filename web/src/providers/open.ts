import { invokeCommand } from "../api/host";
import { tr } from "../state/i18n";
import { stopForProvider } from "../state/player/queue";
import { readSide } from "../state/side_records";
import { browser, deezerTrackPage, spotifyTrackPage, trackKey, youtubeMusicWatchPage, youtubeWatchPage } from "../state/provider_links";
import type { PlayableTrack } from "../state/types";
import { notifyChange, openPage, showToast, state } from "../state/ui_state";
import { insideShell } from "../state/window";
import { provider, serviceSearchPage } from "./recognise";
import { openStation } from "./station";

const DEEZER = 0;
const SOUNDCLOUD = 1;

const hasStation = (source: number) => insideShell() && (source === DEEZER || source === SOUNDCLOUD);

// Opens a service link where it belongs: the service's player inside the
// shell, its embed frame on the player page, or the browser.
export function openTrack(link: string): void {
  const found = provider(link);
  if (!found) {
    showToast(tr("Проверьте ссылку на музыку", "Check the music link"));
    return;
  }
  if (hasStation(found.i)) {
    openStation(found.link, found.i, new URL(found.link).pathname);
    return;
  }
  if (found.frame === "") {
    browser(found.link);
    return;
  }
  stopForProvider();
  state.embed = found.frame;
  state.original = found.link;
  openPage("player");
}

export function closeWidget(): void {
  state.embed = "";
  notifyChange();
}

const pagePrefixes = ["dz", "yt", "ytm", "sp"];
const trackPages: Record<string, (key: string) => string> = {
  dz: deezerTrackPage,
  yt: youtubeWatchPage,
  ytm: youtubeMusicWatchPage,
  sp: spotifyTrackPage,
};
const searchSources: Record<string, number> = { am: 10, ym: 3, sc: SOUNDCLOUD, vk: 4, bc: 13 };

// Opens a track of an outside service: its page where one is known, else a
// search for it on its service.
export function openRecording(track: PlayableTrack): void {
  const colon = track.ID.indexOf(":");
  const prefix = colon < 0 ? track.ID : track.ID.slice(0, colon);
  const key = trackKey(track.ID);
  const address = pagePrefixes.includes(prefix) ? trackPages[prefix](key) : track.link || readSide("link:", track.ID);
  const found = address ? provider(address) : undefined;
  if (found) {
    if (insideShell() && ((prefix === "dz" && found.i === DEEZER) || (prefix === "sc" && found.i === SOUNDCLOUD)))
      openStation(found.link, found.i, `${track.Artist} — ${track.Title}`);
    else if (prefix === "yt" || prefix === "ytm" || prefix === "sc") openTrack(found.link);
    else browser(found.link);
    return;
  }
  const source = searchSources[prefix];
  if (source !== undefined) openServiceSearch(`${track.Artist} ${track.Title}`, source, source === SOUNDCLOUD);
}

// Opens a service's search page: its player or an application window inside
// the shell when asked, else the browser.
export function openServiceSearch(query: string, source: number, inWindow = false): void {
  const address = serviceSearchPage(query, source);
  if (address === undefined) return;
  if (!insideShell()) browser(address);
  else if (inWindow && (source === DEEZER || source === SOUNDCLOUD)) openStation(address, source, query);
  else if (inWindow) invokeCommand("provider_window", { link: address }).catch(showToast);
  else browser(address);
}
