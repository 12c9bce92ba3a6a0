import { playingBody } from "../../player/audio";
import { cacheStore, dropCached, isCached, storeCached } from "../core/cache";
import { addTrackRef, confirmQuestion, tryLibraryChange } from "../library/library";
import { refusedChange, trackRefusal } from "../library/library_rules";
import { fetchAudio } from "../player/preload";
import { setPref } from "../core/prefs";
import { isFullTrack } from "../core/sources";
import type { PlayableTrack } from "../core/types";
import { notifyChange, showToast, state } from "../core/ui_state";

export const savedText = "Трек сохранён на устройстве";
export const clearedText = "Хранилище очищено";
export const clearImportedQuestion =
  "Удалить из приложения копии импортированной музыки? Исходные файлы останутся на диске.";

const importedPrefix = "local:";

// Throws the library's refusal when it would not take the track: a body stored
// for it would be counted but shown by no list.
function checkLibraryTakes(track: PlayableTrack): void {
  const refusal = trackRefusal(state.lib, track);
  if (refusal !== "") throw new Error(refusal);
}

// Keeps a full track's body on the device and makes the track a library track.
// The library is asked first; should it refuse once the body is in (it changed
// meanwhile), the body is forgotten again.
export async function keepOnDevice(track: PlayableTrack, body: Blob): Promise<void> {
  checkLibraryTakes(track);
  await storeCached(track, body);
  if (tryLibraryChange((lib) => addTrackRef(lib, track))) return;
  await dropCached(track.ID).catch(() => {});
  throw new Error(refusedChange);
}

// The body of the current track when it plays from one, else a download.
function bodyOf(track: PlayableTrack): Promise<Blob> {
  const playing = state.current?.ID === track.ID ? playingBody() : undefined;
  return playing ? Promise.resolve(playing) : fetchAudio(track);
}

export async function saveToCache(track: PlayableTrack): Promise<void> {
  if (!isFullTrack(track) || isCached(track.ID)) return;
  checkLibraryTakes(track);
  await keepOnDevice(track, await bodyOf(track));
  showToast(savedText);
}

// Deletes the indexed bodies one at a time (copies of imported files only when
// asked, after a confirmation); pictures, animated covers and lyrics stay. The
// index is written even when a deletion fails, so it lists what is still there.
export async function clearCache(includeImported: boolean): Promise<void> {
  if (includeImported && !confirmQuestion(clearImportedQuestion)) return;
  const doomed = Object.keys(state.cached).filter((id) => includeImported || !id.startsWith(importedPrefix));
  try {
    for (const id of doomed) {
      await cacheStore(id, null);
      const next = { ...state.cached };
      delete next[id];
      state.cached = next;
    }
  } finally {
    notifyChange();
    setPref("cacheIndex", state.cached);
  }
  showToast(clearedText);
}
