import { cacheStore, dropCached, storeCached } from "../core/cache";
import { forgetLocalCover } from "../library/covers";
import { baseName, nameParts, pickFiles } from "../core/file_picker";
import { addTrackRef, applyLibraryChange } from "../library/library";
import { refusedChange, trackRefusal } from "../library/library_rules";
import { lyricsFileLimit } from "../library/lyrics";
import { readTags } from "./tags";
import type { PlayableTrack } from "../core/types";
import { openPage, state } from "../core/ui_state";

export const importTypes = "audio/*,.flac,.m4a,.mp3,.ogg,.wav,.lrc,.txt,.gif,.png,.webp,.jpg,.jpeg,.mp4,.webm";
export const noAudioChosen = "Выберите аудио вместе с файлами оформления";
export const onDevice = "На устройстве";

type SideKind = "lyrics" | "cover" | "motion";

const sideEndings: Record<SideKind, readonly string[]> = {
  lyrics: [".lrc", ".txt"],
  cover: [".jpg", ".jpeg", ".png", ".webp"],
  motion: [".gif", ".mp4", ".webm"],
};
const sideKinds = Object.keys(sideEndings) as SideKind[];

// The side entries an import writes for a track, all removed again when its audio is refused.
const sideEntries = ["cover:", "motion:", "lyrics:"];

function ending(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot).toLowerCase();
}

function sideKindOf(name: string): SideKind | undefined {
  const end = ending(name);
  return sideKinds.find((kind) => sideEndings[kind].includes(end));
}

// "Artist - Title", the title keeping any further " - "; without one, the
// whole base name is the title.
export function namedTrack(fileName: string, id: string): PlayableTrack {
  const { first, rest } = nameParts(fileName);
  return rest !== undefined
    ? { ID: id, Title: rest, Artist: first, Album: "" }
    : { ID: id, Title: first, Artist: onDevice, Album: "" };
}

// For each kind, the first chosen file with exactly the audio file's base name.
export function sideFilesOf(audio: File, files: readonly File[]): Partial<Record<SideKind, File>> {
  const base = baseName(audio.name);
  const found: Partial<Record<SideKind, File>> = {};
  for (const kind of sideKinds) {
    const file = files.find((f) => baseName(f.name) === base && sideEndings[kind].includes(ending(f.name)));
    if (file) found[kind] = file;
  }
  return found;
}

async function dropSideEntries(track: PlayableTrack): Promise<void> {
  forgetLocalCover(track.ID);
  await Promise.all(sideEntries.map((entry) => cacheStore(entry + track.ID, null).catch(() => {})));
}

// One audio file: its names, tags and side files, its body in the offline
// cache, its library entry. A refusal removes what was written for it.
async function importOne(audio: File, files: readonly File[]): Promise<void> {
  const track = namedTrack(audio.name, "local:" + crypto.randomUUID());
  const sides = sideFilesOf(audio, files);
  // A lyrics file the panel itself would refuse is not read at all.
  const lyrics = sides.lyrics && sides.lyrics.size <= lyricsFileLimit ? sides.lyrics : undefined;
  try {
    await readTags(audio, track, lyrics, sides.cover, sides.motion);
    if (track.Title.trim() === "") track.Title = baseName(audio.name).trim() !== "" ? baseName(audio.name) : audio.name;
    if (track.Artist.trim() === "") track.Artist = onDevice;
    const refusal = trackRefusal(state.lib, track);
    if (refusal !== "") throw new Error(refusal);
    await storeCached(track, audio);
  } catch (error) {
    await dropSideEntries(track);
    throw error;
  }
  if (!applyLibraryChange((lib) => addTrackRef(lib, track))) {
    await dropCached(track.ID);
    await dropSideEntries(track);
    throw new Error(refusedChange);
  }
}

// Imports the chosen audio files one after another, each with the side files
// of its base name; the first failure ends the import, the files before it stay.
export async function importFiles(files: readonly File[]): Promise<void> {
  const audioFiles = files.filter((f) => sideKindOf(f.name) === undefined);
  if (audioFiles.length === 0) throw new Error(noAudioChosen);
  for (const audio of audioFiles) await importOne(audio, files);
  openPage("list", "Скачанные");
}

export function pickImportFiles(): void {
  pickFiles(importTypes, importFiles, true);
}
