import { archiveStreamURL } from "../../api/catalogue";
import { downloadBody } from "../../api/media";
import { warmStream } from "../../player/audio";
import { cacheStore, isCached } from "../core/cache";
import { pref } from "../core/prefs";
import { isFullTrack } from "../core/sources";
import { completeRecording } from "../library/records";
import { isSharedTrack, resolvePlayable } from "../library/tracks";
import type { PlayableTrack } from "../core/types";
import { state } from "../core/ui_state";

export const unavailableText = "Файл недоступен на этом устройстве";
const saveFailedText = "Не удалось сохранить аудио";
// Shared tracks up to this length are downloaded whole ahead of their turn.
const wholeDownloadSeconds = 600;

// The one preload slot: a cache read in progress, or a body downloaded whole.
// A slot that only warms a stream on the hidden element holds neither.
interface PreloadSlot {
  id: string;
  cancel: AbortController;
  pending?: Promise<Blob | undefined>;
  blob?: Blob;
}

let slot: PreloadSlot | undefined;

// The address the element plays a track from: its stream, or for Internet
// Archive items the catalogue's stream route.
export function streamOf(track: PlayableTrack): string {
  if (typeof track.stream === "string" && track.stream !== "") return track.stream;
  return track.ID.startsWith("ia:") ? archiveStreamURL(track.ID) : "";
}

// The whole audio of a full track.
export async function fetchAudio(track: PlayableTrack, signal?: AbortSignal): Promise<Blob> {
  const address = track.ID.startsWith("ia:") ? archiveStreamURL(track.ID) : streamOf(await resolvePlayable(track));
  if (address === "") throw new Error(unavailableText);
  const body = await downloadBody(address, signal);
  if (!body) throw new Error(saveFailedText);
  return body;
}

export function preloadedID(): string | undefined {
  return slot?.id;
}

export function clearPreload(): void {
  if (!slot) return;
  slot.cancel.abort();
  slot = undefined;
  warmStream("");
}

// The preloaded body of this track, if the slot holds one (waiting for a cache read).
export async function takePreloaded(trackID: string): Promise<Blob | undefined> {
  const held = slot;
  if (held?.id !== trackID) return undefined;
  if (held.blob) return held.blob;
  return held.pending ? held.pending : undefined;
}

export function preloadTrack(track?: PlayableTrack): void {
  if (track && slot?.id === track.ID && pref("preload")) return;
  clearPreload();
  if (!track || !isFullTrack(track) || state.shuffle || !pref("preload")) return;
  const next: PreloadSlot = { id: track.ID, cancel: new AbortController() };
  slot = next;
  if (isCached(track.ID)) {
    next.pending = cacheStore(track.ID).then(
      (value) => (value instanceof Blob ? value : undefined),
      () => undefined,
    );
  } else if (isSharedTrack(track)) {
    if (!track.duration || track.duration <= wholeDownloadSeconds) {
      fetchAudio(track, next.cancel.signal).then(
        (body) => {
          if (slot === next) next.blob = body;
        },
        () => {},
      );
    }
  } else {
    // A catalogue entry from a library list carries no address; its recording's is known.
    const address = streamOf(track.ID.startsWith("vl:") && !track.stream ? completeRecording(track) : track);
    if (address !== "") warmStream(address);
  }
}
