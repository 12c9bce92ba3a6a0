import { openExternal } from "../../api/host";
import { settings } from "../../settings";
import { showToast } from "./ui_state";

// Opens a page in the user's browser: the shell's `external` inside the
// application, a new tab without opener or referrer in a plain browser.
export function browser(link: string): void {
  openExternal(link).catch(showToast);
}

const www = (host: string) => "www." + host;

// Track pages built from a TrackID's key, on the services' configured hosts.
export function deezerTrackPage(number: string): string {
  return `https://${www(settings.deezer_host)}/track/${encodeURIComponent(number)}`;
}

export function youtubeWatchPage(id: string): string {
  return `https://${www(settings.youtube_host)}/watch?v=${encodeURIComponent(id)}`;
}

export function youtubeMusicWatchPage(id: string): string {
  return `https://${settings.youtube_music_host}/watch?v=${encodeURIComponent(id)}`;
}

export function spotifyTrackPage(id: string): string {
  return `https://${settings.spotify_host}/track/${encodeURIComponent(id)}`;
}

export function commonsFilePage(pageID: string): string {
  return `${settings.commons_pages}/?curid=${encodeURIComponent(pageID)}`;
}

export function archiveItemPage(identifier: string): string {
  return `https://${settings.archive_host}/details/${encodeURIComponent(identifier)}`;
}

export function archiveDomain(): string {
  return settings.archive_host;
}

// The key of a TrackID: the text after its prefix, up to any second ":".
export function trackKey(trackID: string): string {
  return trackID.split(":")[1] ?? "";
}
