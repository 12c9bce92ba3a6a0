import { openExternal } from "../api/host";
import { settings } from "../settings";
import { showToast } from "./ui_state";

// Opens a page in the user's browser: the shell's `external` inside the
// application, a new tab without opener or referrer in a plain browser.
export function browser(link: string): void {
  openExternal(link).catch(showToast);
}

// Pages of the services, built on their configured site origins.
export function deezerTrackPage(number: string): string {
  return `${settings.deezer_pages}/track/${encodeURIComponent(number)}`;
}

export function commonsFilePage(pageID: string): string {
  return `${settings.commons_pages}/?curid=${encodeURIComponent(pageID)}`;
}

export function archiveItemPage(identifier: string): string {
  return `${settings.archive_pages}/details/${encodeURIComponent(identifier)}`;
}

export function archiveDomain(): string {
  return new URL(settings.archive_pages).host;
}

// The key of a TrackID: the text after its prefix, up to any second ":".
export function trackKey(trackID: string): string {
  return trackID.split(":")[1] ?? "";
}
