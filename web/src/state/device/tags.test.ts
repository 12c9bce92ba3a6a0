import { IDBFactory } from "fake-indexeddb";
import { Blob as NodeBlob, File as NodeFile } from "node:buffer";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { resetPage } from "../../test_support";
import { cacheStore } from "../core/cache";
import { coverRegistry } from "../library/covers";
import { embeddedPictureLimit, readTags, useTagReaderForTests, type FileTags, type TagLyrics } from "./tags";
import type { PlayableTrack } from "../core/types";
import { state } from "../core/ui_state";

const id = "local:12345678-1234-4123-8123-123456789abc";
const named = (): PlayableTrack => ({ ID: id, Title: "B - C", Artist: "A", Album: "" });
const audioFile = new NodeBlob(["not really audio"]) as Blob;
const png = (size: number, format = "image/png") => ({ format, data: new Uint8Array(size) });

let asked: boolean[];
function reader(tags: Partial<FileTags["common"]>, format: FileTags["format"] = {}) {
  asked = [];
  useTagReaderForTests(async (_, skipCovers) => {
    asked.push(skipCovers);
    return { common: tags, format };
  });
}

beforeEach(() => {
  resetPage();
  vi.stubGlobal("Blob", NodeBlob);
  vi.stubGlobal("indexedDB", new IDBFactory());
  vi.spyOn(URL, "createObjectURL").mockReturnValue("blob:cover");
  state.storageID = "Гость";
  useTagReaderForTests(undefined);
});

const entry = async (key: string) => {
  const value = await cacheStore(key + id);
  return value instanceof NodeBlob ? { size: value.size, type: value.type } : value;
};
const lyricsOf = async () => {
  const value = await cacheStore("lyrics:" + id);
  return value instanceof NodeBlob ? JSON.parse(await value.text()) : value;
};

describe("readTags: names and format", () => {
  it("takes the tags' names and the format's details", async () => {
    reader(
      { title: " Tag Title ", artist: "Tag Artist", album: "Tag Album" },
      { duration: 12.5, codec: "FLAC", container: "Ogg", sampleRate: 48000, bitsPerSample: 24 },
    );
    const track = named();
    await readTags(audioFile, track);
    expect(track).toEqual({
      ID: id,
      Title: "Tag Title",
      Artist: "Tag Artist",
      Album: "Tag Album",
      duration: 12.5,
      Format: "FLAC",
      SampleRate: 48000,
      Bits: 24,
    });
  });

  it.each<[string, FileTags["format"], string | undefined]>([
    ["FLAC whatever holds it", { codec: "FLAC", container: "Ogg" }, "FLAC"],
    ["else the container", { codec: "MPEG 1 Layer 3", container: "MPEG" }, "MPEG"],
    ["else the codec", { codec: "PCM" }, "PCM"],
    ["nothing known", {}, undefined],
  ])("Format: %s", async (_, format, expected) => {
    reader({}, format);
    const track = named();
    await readTags(audioFile, track);
    expect(track.Format).toBe(expected);
  });

  it("keeps the names from the file's name when the tags hold none or cannot be read", async () => {
    reader({ title: "  ", artist: "" });
    const track = named();
    await readTags(audioFile, track);
    expect([track.Title, track.Artist]).toEqual(["B - C", "A"]);

    useTagReaderForTests(async () => {
      throw new Error("not audio");
    });
    const cover = new NodeBlob(["side"], { type: "image/jpeg" }) as Blob;
    const other = named();
    await readTags(audioFile, other, undefined, cover);
    expect(other).toEqual(named());
    expect(await entry("cover:")).toEqual({ size: 4, type: "image/jpeg" });
  });
});

describe("readTags: pictures", () => {
  it.each<[string, FileTags["common"]["picture"], { size: number; type: string } | undefined]>([
    ["a PNG under the limit", [png(10)], { size: 10, type: "image/png" }],
    ["a JPEG type in capitals", [png(10, "IMAGE/JPG")], { size: 10, type: "image/jpg" }],
    ["one byte under 12 MiB", [png(embeddedPictureLimit - 1)], { size: embeddedPictureLimit - 1, type: "image/png" }],
    ["12 MiB", [png(embeddedPictureLimit)], undefined],
    ["another picture type", [png(10, "image/bmp")], undefined],
    ["only the first picture counts", [png(10, "image/tiff"), png(10)], undefined],
  ])("%s", async (_, picture, stored) => {
    reader({ picture });
    await readTags(audioFile, named());
    expect(await entry("cover:")).toEqual(stored);
    expect(coverRegistry.has(id)).toBe(stored !== undefined);
  });

  it("a chosen cover wins over the embedded picture, which is then not read", async () => {
    reader({ picture: [png(10)] });
    await readTags(
      audioFile,
      named(),
      undefined,
      new NodeBlob(["side cover"], { type: "image/webp" }) as Blob,
      new NodeBlob(["gif"], { type: "image/gif" }) as Blob,
    );
    expect(asked).toEqual([true]);
    expect(await entry("cover:")).toEqual({ size: 10, type: "image/webp" });
    expect(await entry("motion:")).toEqual({ size: 3, type: "image/gif" });
    expect(coverRegistry.get(id)).toBe("blob:cover");
  });
});

describe("readTags: lyrics", () => {
  const sylt = (format: number): TagLyrics => ({
    timeStampFormat: format,
    text: "",
    syncText: [{ text: "Раз", timestamp: 500 }, { text: "Два", timestamp: 1500 }, { text: "без метки" }],
  });

  it.each<[string, TagLyrics[], unknown]>([
    [
      "synchronised lines in milliseconds",
      [sylt(2)],
      {
        source: "Теги файла",
        timed: true,
        lines: [
          { time: 0.5, text: "Раз" },
          { time: 1.5, text: "Два" },
        ],
      },
    ],
    [
      "the first entry with synchronised lines wins",
      [{ timeStampFormat: 0, text: "Просто текст", syncText: [] }, sylt(2)],
      {
        source: "Теги файла",
        timed: true,
        lines: [
          { time: 0.5, text: "Раз" },
          { time: 1.5, text: "Два" },
        ],
      },
    ],
    [
      "stamps in another unit fall back to the text",
      [{ ...sylt(1), text: "[00:02.00]Текст" }],
      { source: "Теги файла", timed: true, lines: [{ time: 2, text: "Текст", words: [] }] },
    ],
    [
      "plain text",
      [{ timeStampFormat: 0, text: "Строка\nещё", syncText: [] }],
      {
        source: "Теги файла",
        timed: false,
        lines: [
          { time: 0, text: "Строка" },
          { time: 0, text: "ещё" },
        ],
      },
    ],
    ["neither", [{ timeStampFormat: 1, text: "", syncText: [{ text: "x" }] }], undefined],
  ])("%s", async (_, lyrics, stored) => {
    reader({ lyrics });
    await readTags(audioFile, named());
    expect(await lyricsOf()).toEqual(stored);
  });

  it("a chosen lyrics file wins over embedded lyrics and is labelled with its name", async () => {
    reader({ lyrics: [sylt(2)] });
    const file = new NodeFile(["[00:00.50]Первая строка"], "Song.lrc") as unknown as File;
    await readTags(audioFile, named(), file);
    expect(await lyricsOf()).toEqual({
      source: "Файл Song.lrc",
      timed: true,
      lines: [{ time: 0.5, text: "Первая строка", words: [] }],
    });
  });
});
