import { invokeCommand } from "../api/host";
import { tr } from "../state/core/i18n";
import { stopForProvider } from "../state/player/queue";
import { readSide } from "../state/core/side_records";
import {
  browser,
  deezerTrackPage,
  spotifyTrackPage,
  trackKey,
  youtubeMusicWatchPage,
  youtubeWatchPage,
} from "../state/core/provider_links";
import type { PlayableTrack } from "../state/core/types";
import { notifyChange, openPage, showToast, state } from "../state/core/ui_state";
import { insideShell } from "../state/shell/window";
import { serviceSearchPage, sourceOf, sources, type SourceId } from "../state/core/sources";
import { provider } from "./recognise";
import { openStation } from "./station";

const hasStation = (source: SourceId) => insideShell() && sources[source].station === true;

// Opens a service link where it belongs: the service's player inside the
// shell, its embed frame on the player page, or the browser.
export function openTrack(link: string): void {
  const found = provider(link);
  if (!found) {
    showToast(tr("Проверьте ссылку на музыку", "Check the music link"));
    return;
  }
  if (hasStation(found.source)) {
    openStation(found.link, found.source, new URL(found.link).pathname);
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

// Services whose tracks have a page of their own, built from the TrackID's key.
const trackPages: Partial<Record<SourceId, (key: string) => string>> = {
  dz: deezerTrackPage,
  yt: youtubeWatchPage,
  ytm: youtubeMusicWatchPage,
  sp: spotifyTrackPage,
};

// Opens a track of an outside service: its page where one is known, else a
// search for it on its service.
export function openRecording(track: PlayableTrack): void {
  const source = sourceOf(track);
  const page = trackPages[source];
  const address = page ? page(trackKey(track.ID)) : track.link || readSide("link:", track.ID);
  const found = address ? provider(address) : undefined;
  if (found) {
    if (found.source === source && hasStation(source))
      openStation(found.link, found.source, `${track.Artist} — ${track.Title}`);
    else if (sources[source].links === "widget") openTrack(found.link);
    else browser(found.link);
    return;
  }
  const { links, station } = sources[source];
  if (!page && (links === "page" || links === "widget"))
    openServiceSearch(`${track.Artist} ${track.Title}`, source, station === true);
}

// Opens a service's search page: its player or an application window inside
// the shell when asked, else the browser.
export function openServiceSearch(query: string, source: SourceId, inWindow = false): void {
  const address = serviceSearchPage(query, source);
  if (address === undefined) return;
  if (!insideShell()) browser(address);
  else if (inWindow && sources[source].station === true) openStation(address, source, query);
  else if (inWindow) invokeCommand("provider_window", { link: address }).catch(showToast);
  else browser(address);
}
