import { parseLrc, type LyricsDoc } from "../../player/lrc";
import { cacheStore } from "../core/cache";
import { loadLocalCover } from "../library/covers";
import { storeLyrics } from "../library/lyrics";
import { readAhead } from "./read_ahead";
import type { PlayableTrack } from "../core/types";

// What the page takes from an audio file's tags and format, in the audio-tag
// reader's own shape.
export interface TagLyrics {
  timeStampFormat?: number;
  text?: string;
  syncText?: Array<{ text: string; timestamp?: number }>;
}

export interface FileTags {
  common: {
    title?: string;
    artist?: string;
    album?: string;
    picture?: Array<{ format: string; data: Uint8Array }>;
    lyrics?: TagLyrics[];
  };
  format: { duration?: number; codec?: string; container?: string; sampleRate?: number; bitsPerSample?: number };
}

type TagReader = (file: Blob, skipCovers: boolean) => Promise<FileTags>;

// The reader comes as its own chunk on first use. It reads the parts of the
// file it needs, never the whole body, through a few large reads.
const musicMetadata: TagReader = async (file, skipCovers) => {
  const { parseBlob } = await import("music-metadata");
  return (await parseBlob(readAhead(file), { skipCovers })) as unknown as FileTags;
};

let tagReader: TagReader = musicMetadata;

export function useTagReaderForTests(reader: TagReader | undefined): void {
  tagReader = reader ?? musicMetadata;
}

export const embeddedPictureLimit = 12 * 1024 * 1024;
const pictureTypes = ["image/png", "image/jpeg", "image/jpg", "image/gif", "image/webp"];
// ID3v2's synchronised lyrics with absolute times in milliseconds.
const millisecondStamps = 2;
const tagLyricsSource = "Теги файла";

const given = (text: string | undefined): text is string => typeof text === "string" && text.trim() !== "";
const number = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

function applyTags(track: PlayableTrack, { common, format }: FileTags): void {
  if (given(common.title)) track.Title = common.title.trim();
  if (given(common.artist)) track.Artist = common.artist.trim();
  track.Album = typeof common.album === "string" ? common.album.trim() : "";
  if (number(format.duration)) track.duration = format.duration;
  const name = format.codec === "FLAC" ? "FLAC" : format.container || format.codec;
  if (name) track.Format = name;
  if (number(format.sampleRate)) track.SampleRate = format.sampleRate;
  if (number(format.bitsPerSample)) track.Bits = format.bitsPerSample;
}

// Title, performer and album as the file's tags give them, pictures skipped.
export async function readNameTags(file: Blob): Promise<{ title?: string; artist?: string; album?: string }> {
  const { common } = await tagReader(file, true);
  const text = (value: string | undefined) => (given(value) ? value.trim() : undefined);
  return { title: text(common.title), artist: text(common.artist), album: text(common.album) };
}

function embeddedPicture(pictures: FileTags["common"]["picture"]): Blob | undefined {
  const first = pictures?.[0];
  if (!first || first.data.byteLength >= embeddedPictureLimit) return undefined;
  const type = first.format.toLowerCase();
  return pictureTypes.includes(type) ? new Blob([first.data as Uint8Array<ArrayBuffer>], { type }) : undefined;
}

// The first entry with synchronised lines, else the first: its stamped lines
// when they are in milliseconds, else its text read as LRC.
function embeddedLyrics(entries: TagLyrics[] | undefined): LyricsDoc | undefined {
  if (!entries || entries.length === 0) return undefined;
  const entry = entries.find((e) => (e.syncText?.length ?? 0) > 0) ?? entries[0];
  const stamped = (entry.syncText ?? []).filter((line) => number(line.timestamp));
  if (stamped.length > 0 && entry.timeStampFormat === millisecondStamps) {
    return {
      source: tagLyricsSource,
      timed: true,
      lines: stamped.map((line) => ({ time: (line.timestamp as number) / 1000, text: line.text })),
    };
  }
  return given(entry.text) ? parseLrc(entry.text, tagLyricsSource) : undefined;
}

// Completes an imported track from its file's tags, then stores the side files
// chosen with it, which win over what the tags hold. Reading the tags never
// fails the import; a failing write of a side file does.
export async function readTags(
  file: Blob,
  track: PlayableTrack,
  lyricsFile?: File,
  coverFile?: Blob,
  motionFile?: Blob,
): Promise<void> {
  try {
    const tags = await tagReader(file, coverFile !== undefined);
    applyTags(track, tags);
    const picture = coverFile ? undefined : embeddedPicture(tags.common.picture);
    if (picture) await cacheStore("cover:" + track.ID, picture);
    const lyrics = lyricsFile ? undefined : embeddedLyrics(tags.common.lyrics);
    if (lyrics) await storeLyrics(track, lyrics);
  } catch {
    // Not audio, or tags the reader cannot read: the names from the file's name stay.
  }
  if (coverFile) await cacheStore("cover:" + track.ID, coverFile);
  if (motionFile) await cacheStore("motion:" + track.ID, motionFile);
  if (lyricsFile) await storeLyrics(track, parseLrc(await lyricsFile.text(), "Файл " + lyricsFile.name));
  await loadLocalCover(track).catch(() => {});
}
