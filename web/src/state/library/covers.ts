import { TrackMediaURL } from "../../api/client";
import { headContentType } from "../../api/media";
import { cacheStore } from "../core/cache";
import { pref, setPref } from "../core/prefs";
import { apiRequest } from "../core/requests";
import { readSide } from "../core/side_records";
import { artistPicture, releaseCards } from "../core/suggestions";
import { isSharedTrack } from "./tracks";
import type { PlayableTrack } from "../core/types";
import { notifyChange, showToast } from "../core/ui_state";

// Covers found while the page lives: stored pictures of imported tracks (object
// URLs, never revoked) and pictures the artwork lookup found.
export const coverRegistry = new Map<string, string>();

// The artwork lookup's animated cover per track, empty ones included.
const motionMemo = new Map<string, string>();
const motionLookups = new Map<string, Promise<string>>();

export const imageMarker = "#image";
const ownMotionLimit = 32 * 1024 * 1024;
export const ownMotionTooLarge = "Выберите файл до 32 МБ";
export const ownMotionTypes = "video/webm,video/mp4,image/gif,image/webp";

// The one rule every view picks a track's cover by.
export function coverFor(track: PlayableTrack): string {
  const own = pref("cover");
  if (own !== "") return own;
  const registered = coverRegistry.get(track.ID);
  if (registered) return registered;
  if (typeof track.art === "string" && track.art !== "") return track.art;
  const stored = readSide("art:", track.ID);
  if (stored) return stored;
  const card = track.ID.startsWith("ref:") ? releaseCards.find((c) => c.ID === track.ID) : undefined;
  if (card?.art) return card.art;
  return artistPicture(track.Artist);
}

function registerCover(trackID: string, address: string): void {
  coverRegistry.set(trackID, address);
  notifyChange();
}

// An imported track's stored picture, registered once.
export async function loadLocalCover(track: PlayableTrack): Promise<void> {
  if (!track.ID.startsWith("local:") || coverRegistry.has(track.ID)) return;
  const picture = await cacheStore("cover:" + track.ID);
  if (picture instanceof Blob && !coverRegistry.has(track.ID)) registerCover(track.ID, URL.createObjectURL(picture));
}

// Forgets an imported track's picture whose stored copy is gone.
export function forgetLocalCover(trackID: string): void {
  const address = coverRegistry.get(trackID);
  if (address === undefined) return;
  coverRegistry.delete(trackID);
  if (address.startsWith("blob:")) URL.revokeObjectURL(address);
  notifyChange();
}

const coversAhead = 6;

// Warms the pictures of the next entries; imported tracks register their stored cover.
export function preloadCovers(list: readonly PlayableTrack[]): void {
  for (const track of list.slice(0, coversAhead)) {
    if (typeof track.art === "string" && track.art !== "") {
      const picture = new Image();
      picture.decoding = "async";
      picture.src = track.art;
    } else {
      loadLocalCover(track).catch(showToast);
    }
  }
}

// The lookup's query, its parameters in this order.
export function enrichQuery(track: PlayableTrack, duration: number, type: "lyrics" | "art"): string {
  const seconds = typeof duration === "number" && Number.isFinite(duration) && duration !== 0 ? String(duration) : "0";
  return new URLSearchParams([
    ["artist", track.Artist],
    ["title", track.Title],
    ["album", track.Album ?? ""],
    ["duration", seconds],
    ["type", type],
  ]).toString();
}

function objectAddress(body: Blob): string {
  const address = URL.createObjectURL(body);
  return body.type.startsWith("image/") ? address + imageMarker : address;
}

// The object URL inside an animated-cover address, marker removed.
export function withoutMarker(address: string): string {
  return address.endsWith(imageMarker) ? address.slice(0, -imageMarker.length) : address;
}

async function lookUpMotion(track: PlayableTrack, duration: number): Promise<string> {
  const answer = await apiRequest<unknown>("enrich?" + enrichQuery(track, duration, "art"));
  const found = (typeof answer === "object" && answer !== null ? answer : {}) as { image?: unknown; motion?: unknown };
  const motion = typeof found.motion === "string" ? found.motion : "";
  motionMemo.set(track.ID, motion);
  const hasArt = typeof track.art === "string" && track.art !== "";
  if (typeof found.image === "string" && found.image !== "" && !coverRegistry.has(track.ID) && !hasArt)
    registerCover(track.ID, found.image);
  return motion;
}

// The track's animated cover: the user's own, none for shared tracks, the
// catalogue's, then the artwork lookup, asked once per track and page life.
export async function loadMotion(track: PlayableTrack, duration: number): Promise<string> {
  const own = await cacheStore("motion:" + track.ID);
  if (own instanceof Blob) return objectAddress(own);
  if (isSharedTrack(track)) return "";
  if (track.Motion === true) {
    const address = TrackMediaURL(track, "motion");
    return (await headContentType(address)).startsWith("image/") ? address + imageMarker : address;
  }
  const online = track.ID.startsWith("local:") ? pref("onlineLocal") : pref("onlineMeta");
  if (!online || track.ID.startsWith("wc:")) return "";
  const known = motionMemo.get(track.ID);
  if (known !== undefined) return known;
  let lookup = motionLookups.get(track.ID);
  if (!lookup) {
    lookup = lookUpMotion(track, duration).finally(() => motionLookups.delete(track.ID));
    motionLookups.set(track.ID, lookup);
  }
  return lookup;
}

// The user's own animated cover; a file that is neither video nor picture is left alone.
export async function setOwnMotion(track: PlayableTrack, file: Blob): Promise<boolean> {
  if (file.size > ownMotionLimit) throw new Error(ownMotionTooLarge);
  if (!file.type.startsWith("video/") && !file.type.startsWith("image/")) return false;
  await cacheStore("motion:" + track.ID, file);
  setPref("canvas", true);
  return true;
}

export function resetOwnMotion(track: PlayableTrack): Promise<void> {
  return cacheStore("motion:" + track.ID, null);
}

export function resetCoversForTests(): void {
  coverRegistry.clear();
  motionMemo.clear();
  motionLookups.clear();
}
