import { uploadSharedAudio } from "../../api/client";
import { loadSharedList } from "./catalog";
import { nameParts, pickFiles } from "../core/file_picker";
import { tr } from "../core/i18n";
import { confirmQuestion } from "./library";
import { apiRequest } from "../core/requests";
import { readNameTags } from "../core/bindings";
import { normalizeText } from "./tracks";
import type { PlayableTrack } from "../core/types";
import { notifyChange, showToast, state } from "../core/ui_state";

// The server refuses larger files; they are refused here before any byte goes.
export const sharedUploadLimitBytes = 90 * 1024 * 1024;
const sharedUploadTypes = ".mp3,.flac,.wav,.ogg,.opus,.aac,.m4a";

export interface FileTags {
  title?: string;
  artist?: string;
  album?: string;
}

// Title, performer and album of an upload: the tags, else the file name
// ("Performer - Title"), else the account's name as the performer.
export function uploadNames(
  fileName: string,
  tags: FileTags,
  accountName: string,
): { title: string; artist: string; album: string } {
  const { first, rest } = nameParts(fileName);
  return {
    title: tags.title || rest || first,
    artist: tags.artist || (rest !== undefined ? first : accountName),
    album: tags.album || "",
  };
}

export const isFlac = (track: PlayableTrack) => track.Format === "FLAC";

// Entries, whole minutes of audio and FLAC entries, as the head shows them.
export function sharedSummary(tracks: readonly PlayableTrack[]): string {
  const seconds = tracks.reduce(
    (sum, t) => sum + (typeof t.duration === "number" && Number.isFinite(t.duration) ? t.duration : 0),
    0,
  );
  const minutes = Math.round(seconds / 60);
  const flac = tracks.filter(isFlac).length;
  return `${tr("Записей", "Tracks")} · ${tracks.length}\u3000 ${minutes} ${tr("мин", "min")}\u3000 ${flac} FLAC`;
}

// The filter's text is one piece: it must occur whole in performer, title and album.
export function sharedFilter(tracks: readonly PlayableTrack[], text: string, flacOnly: boolean): PlayableTrack[] {
  const wanted = normalizeText(text);
  return tracks.filter(
    (t) => (!flacOnly || isFlac(t)) && normalizeText(`${t.Artist} ${t.Title} ${t.Album}`).includes(wanted),
  );
}

export async function uploadShared(file: File): Promise<void> {
  if (file.size > sharedUploadLimitBytes) throw new Error(tr("Файл больше 90 МБ", "File exceeds 90 MB"));
  let tags: FileTags = {};
  try {
    tags = await readNameTags(file);
  } catch {
    // Unreadable tags count as none.
  }
  await uploadSharedAudio(state.token, file, uploadNames(file.name, tags, state.name));
}

function failureText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

// One file after another; a failure does not stop the rest. The closing toast
// says how the batch went even when the refresh after it fails.
export async function uploadSharedFiles(files: readonly File[]): Promise<void> {
  if (files.length === 0 || state.uploadProgress !== "") return;
  let failures = 0;
  let lastFailure = "";
  try {
    for (const [place, file] of files.entries()) {
      state.uploadProgress = `${place + 1} / ${files.length} · ${file.name}`;
      notifyChange();
      try {
        await uploadShared(file);
      } catch (error) {
        failures += 1;
        lastFailure = file.name + " · " + failureText(error);
      }
    }
    await loadSharedList(true).catch(() => {});
    showToast(
      failures > 0
        ? tr("Не загружено · ", "Failed · ") + failures + " · " + lastFailure
        : tr("Каталог обновлён", "Catalog updated"),
    );
  } finally {
    state.uploadProgress = "";
    notifyChange();
  }
}

export function pickSharedUploads(): void {
  pickFiles(sharedUploadTypes, uploadSharedFiles, true);
}

export async function removeShared(track: PlayableTrack): Promise<void> {
  const question =
    tr(
      "Убрать запись из общего каталога? Скачанные копии останутся на устройствах.",
      "Remove from the shared catalog? Downloaded copies will remain on devices.",
    ) +
    "\n" +
    track.Artist +
    " — " +
    track.Title;
  if (!confirmQuestion(question)) return;
  await apiRequest("catalog?shared=remove&id=" + encodeURIComponent(track.ID), undefined, "DELETE");
  await loadSharedList(true);
}

export function removeSharedShowingFailure(trackID: string): void {
  const track = state.sharedTracks.find((t) => t.ID === trackID);
  if (track) removeShared(track).catch(showToast);
}
