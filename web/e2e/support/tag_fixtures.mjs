// Audio files as a user's disk holds them, for the import tests: a tagged FLAC
// with an embedded picture, its side lyrics and cover, an MP3 whose ID3v2.3 tag
// holds synchronised lyrics, and untagged WAV files.
import { execFileSync } from "node:child_process";
import { readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { madeOnce } from "./fixtures.mjs";

// Bumped whenever the files below change, so an older folder is not reused.
const fixtureVersion = "import-1";

function ffmpeg(...args) {
  execFileSync("ffmpeg", ["-v", "error", "-nostdin", "-y", ...args], {
    stdio: ["ignore", "ignore", "inherit"],
    timeout: 120_000,
  });
}

const tone = (frequency, seconds) => ["-f", "lavfi", "-i", `sine=frequency=${frequency}:duration=${seconds}`];
const untagged = ["-map_metadata", "-1", "-fflags", "+bitexact", "-flags:a", "+bitexact"];

// UTF-16 with its byte-order mark, as ID3v2.3 writes text (encoding 1).
function utf16(text, terminated) {
  const body = Buffer.from("\ufeff" + text, "utf16le");
  return terminated ? Buffer.concat([body, Buffer.alloc(2)]) : body;
}

function frame(id, data) {
  const head = Buffer.alloc(10);
  head.write(id, 0, "latin1");
  head.writeUInt32BE(data.length, 4);
  return Buffer.concat([head, data]);
}

const textFrame = (id, text) => frame(id, Buffer.concat([Buffer.from([1]), utf16(text, false)]));

// SYLT: encoding, language, time-stamp format 2 (milliseconds), content type 1
// (lyrics), an empty descriptor, then each text with its time stamp.
function syltFrame(lines) {
  const parts = [Buffer.from([1]), Buffer.from("rus", "latin1"), Buffer.from([2, 1]), utf16("", true)];
  for (const [text, millis] of lines) {
    const stamp = Buffer.alloc(4);
    stamp.writeUInt32BE(millis);
    parts.push(utf16(text, true), stamp);
  }
  return frame("SYLT", Buffer.concat(parts));
}

// An ID3v2.3 tag: its size as four 7-bit bytes.
function id3v23(frames) {
  const body = Buffer.concat(frames);
  const head = Buffer.from([0x49, 0x44, 0x33, 3, 0, 0, 0, 0, 0, 0]);
  for (let i = 0; i < 4; i++) head[6 + i] = (body.length >> (7 * (3 - i))) & 0x7f;
  return Buffer.concat([head, body]);
}

export const importNames = {
  flac: "Second Band - Tone Two.flac",
  flacLyrics: "Second Band - Tone Two.lrc",
  flacCover: "Second Band - Tone Two.png",
  mp3: "Sylt Band - Synced.mp3",
  mp3Lyrics: "Sylt Band - Synced.lrc",
  threeParts: "A - B - C.wav",
  solo: "Solo.wav",
};

function makeFiles(folder) {
  const embedded = join(folder, "embedded.png");
  ffmpeg("-f", "lavfi", "-i", "color=c=0x2040ff:s=48x48", "-frames:v", "1", embedded);
  ffmpeg("-f", "lavfi", "-i", "color=c=0xff3020:s=80x80", "-frames:v", "1", join(folder, importNames.flacCover));
  ffmpeg(
    ...tone(440, 20),
    "-i",
    embedded,
    "-map",
    "0:a",
    "-map",
    "1:v",
    "-c:a",
    "flac",
    "-ar",
    "44100",
    "-sample_fmt",
    "s16",
    "-c:v",
    "copy",
    "-disposition:v",
    "attached_pic",
    "-metadata",
    "TITLE=Tagged Tone",
    "-metadata",
    "ARTIST=Tag Band",
    "-metadata",
    "ALBUM=Tag Album",
    "-metadata",
    "LYRICS=[00:00.50]Из тегов FLAC",
    join(folder, importNames.flac),
  );
  rmSync(embedded);
  writeFileSync(join(folder, importNames.flacLyrics), "[00:00.50]Первая строка\n[00:01.50]Вторая строка\n");
  // A side file over the panel's 1 MB: the import leaves it and takes the tag's lyrics.
  writeFileSync(join(folder, importNames.mp3Lyrics), "[00:00.10]" + "x".repeat(1_000_001 - 10));

  const bare = join(folder, "bare.mp3");
  ffmpeg(
    ...tone(523, 20),
    "-c:a",
    "libmp3lame",
    "-b:a",
    "64k",
    ...untagged,
    "-write_xing",
    "0",
    "-id3v2_version",
    "0",
    bare,
  );
  const tag = id3v23([
    textFrame("TIT2", "Synced"),
    textFrame("TPE1", "Sylt Band"),
    syltFrame([
      ["Тег раз", 500],
      ["Тег два", 1500],
    ]),
  ]);
  writeFileSync(join(folder, importNames.mp3), Buffer.concat([tag, readFileSync(bare)]));
  rmSync(bare);

  ffmpeg(...tone(330, 2), "-ar", "22050", ...untagged, join(folder, importNames.threeParts));
  ffmpeg(...tone(370, 3), "-ar", "22050", ...untagged, join(folder, importNames.solo));
}

// The files by the names above, made once per build folder and version.
export function importFixtures() {
  const done = madeOnce(fixtureVersion, makeFiles);
  return Object.fromEntries(Object.entries(importNames).map(([key, name]) => [key, join(done, name)]));
}
