import { TrackMediaURL } from "../../api/client";
import { downloadFreshText } from "../../api/media";
import { audio } from "../../player/audio";
import { parseLrc, readLyricsDoc, type LyricsDoc } from "../../player/lrc";
import { cacheStore } from "../core/cache";
import { enrichQuery } from "./covers";
import { pref, setPref, trackOffset } from "../core/prefs";
import { apiRequest } from "../core/requests";
import { isSharedTrack } from "./tracks";
import type { PlayableTrack } from "../core/types";
import { showToast } from "../core/ui_state";

export const lyricsFileLimit = 1_000_000;
const lyricsFileTooLarge = "Файл до 1 МБ";
export const lyricsFileTypes = ".lrc,.txt";
const startTrackFirst = "Запустите трек";
export const offsetStep = 0.5;

function lyricsEntry(track: PlayableTrack): string {
  return "lyrics:" + track.ID;
}

// The doc as JSON text in a binary object under "lyrics:" and the TrackID.
export function storeLyrics(track: PlayableTrack, doc: LyricsDoc): Promise<void> {
  return cacheStore(lyricsEntry(track), new Blob([JSON.stringify(doc)], { type: "application/json" }));
}

export function forgetLyrics(track: PlayableTrack): Promise<void> {
  return cacheStore(lyricsEntry(track), null);
}

// A stored doc that does not read as one counts as none.
async function storedLyrics(track: PlayableTrack): Promise<LyricsDoc | undefined> {
  const stored = await cacheStore(lyricsEntry(track));
  const text = stored instanceof Blob ? await stored.text() : typeof stored === "string" ? stored : undefined;
  if (text === undefined) return undefined;
  try {
    return readLyricsDoc(JSON.parse(text));
  } catch {
    return undefined;
  }
}

function filled(value: unknown): string {
  return typeof value === "string" ? value : "";
}

// The device's copy, then the catalogue's file (asked anew every time, never
// kept), then the server's lookup, whose doc is kept when it has lines.
export async function loadLyrics(
  track: PlayableTrack,
  duration: number,
  signal: AbortSignal,
): Promise<LyricsDoc | undefined> {
  const stored = await storedLyrics(track);
  if (stored) return stored;
  if (isSharedTrack(track)) return undefined;
  if (track.ID.startsWith("vl:") && track.Lyrics !== false) {
    const body = await downloadFreshText(TrackMediaURL(track, "lyrics"), signal);
    if (body !== undefined) return parseLrc(body, "Vellomar");
  }
  if (typeof duration !== "number" || !Number.isFinite(duration) || duration === 0) return undefined;
  const online = track.ID.startsWith("local:") ? pref("onlineLocal") : pref("onlineMeta");
  if (!online || track.ID.startsWith("wc:")) return undefined;
  const answer = await apiRequest<unknown>(
    "enrich?" + enrichQuery(track, duration, "lyrics"),
    undefined,
    undefined,
    signal,
  );
  if (signal.aborted || typeof answer !== "object" || answer === null) return undefined;
  const found = answer as { source?: unknown; synced?: unknown; text?: unknown };
  const doc = parseLrc(filled(found.synced) || filled(found.text), filled(found.source));
  if (doc.lines.length > 0 && !signal.aborted) await storeLyrics(track, doc);
  return doc;
}

// The user's own file as a doc; the panel shows it at once and keeps it (storeLyrics).
export async function readLyricsFile(file: Blob): Promise<LyricsDoc> {
  if (file.size > lyricsFileLimit) throw new Error(lyricsFileTooLarge);
  return parseLrc(await file.text(), "Мой файл");
}

// The last line whose time the display time has reached; none before the first
// line and none in untimed docs.
export function activeLine(doc: LyricsDoc, displayTime: number): number {
  if (!doc.timed) return -1;
  let active = -1;
  for (let i = 0; i < doc.lines.length && doc.lines[i].time <= displayTime; i++) active = i;
  return active;
}

// Moves the track's lyrics by a step, or back to 0 without one.
export function shiftLyrics(track: PlayableTrack, step?: number): void {
  try {
    setPref(`offset:${track.ID}`, step === undefined ? 0 : trackOffset(track.ID) + step);
  } catch (error) {
    showToast(error);
  }
}

// Plays from a line, so that with the track's shift the line is the one sung.
export function seekToLine(time: number, offset: number): void {
  const duration = audio().duration;
  if (!Number.isFinite(duration)) {
    showToast(startTrackFirst);
    return;
  }
  audio().currentTime = Math.min(Math.max(time - offset, 0), duration);
}
