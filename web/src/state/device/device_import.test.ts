import { IDBFactory } from "fake-indexeddb";
import { Blob as NodeBlob, File as NodeFile } from "node:buffer";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { resetPage } from "../../test_support";
import { cacheStore } from "../core/cache";
import { coverRegistry } from "../library/covers";
import { importFiles, importTypes, namedTrack, noAudioChosen, pickImportFiles, sideFilesOf } from "./device_import";
import { refusedChange } from "../library/library_rules";
import { setPref } from "../core/prefs";
import { useTagReaderForTests, type FileTags } from "./tags";
import { state } from "../core/ui_state";

const file = (name: string, size = 4, type = "") =>
  new NodeFile([new Uint8Array(size)], name, { type }) as unknown as File;
const text = (name: string, content: string) => new NodeFile([content], name) as unknown as File;

// Tags by file name; a file without an entry has none the reader can read.
let tagsByName: Record<string, Partial<FileTags["common"]>> = {};

beforeEach(() => {
  resetPage();
  vi.stubGlobal("Blob", NodeBlob);
  vi.stubGlobal("indexedDB", new IDBFactory());
  vi.spyOn(URL, "createObjectURL").mockImplementation(() => "blob:" + Math.random());
  vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
  state.name = state.storageID = "Гость";
  tagsByName = {};
  useTagReaderForTests(async (audio) => {
    const tags = tagsByName[(audio as File).name];
    if (!tags) throw new Error("no tags");
    return { common: tags, format: { codec: "FLAC", sampleRate: 44100, bitsPerSample: 16, duration: 3 } };
  });
});

const stored = async (entry: string) => {
  const value = await cacheStore(entry);
  return value instanceof NodeBlob ? value.size : value;
};
const lyricsSource = async (id: string) => {
  const value = await cacheStore("lyrics:" + id);
  return value instanceof NodeBlob ? JSON.parse(await value.text()).source : value;
};
// Every key of the offline store (a read first makes the store).
async function allKeys(): Promise<string[]> {
  await cacheStore("probe");
  return new Promise((done, fail) => {
    const open = indexedDB.open("vellomar");
    open.onerror = () => fail(open.error);
    open.onsuccess = () => {
      const request = open.result.transaction("audio").objectStore("audio").getAllKeys();
      request.onsuccess = () => {
        open.result.close();
        done(request.result as string[]);
      };
      request.onerror = () => fail(request.error);
    };
  });
}
const names = () => state.lib.Tracks.map((t) => [t.Artist, t.Title]);

describe("names from the file's name", () => {
  it.each([
    ["A - B - C.wav", "A", "B - C"],
    ["Solo.wav", "На устройстве", "Solo"],
    ["Band - Song.live.mp3", "Band", "Song.live"],
    ["No ending", "На устройстве", "No ending"],
    ["Band -Song.mp3", "На устройстве", "Band -Song"],
  ])("%s → %s / %s", (name, artist, title) => {
    expect(namedTrack(name, "local:x")).toEqual({ ID: "local:x", Artist: artist, Title: title, Album: "" });
  });
});

describe("side files", () => {
  it("pair by the exact base name, with endings in any case", () => {
    const chosen = [
      file("Song.flac"),
      file("song.lrc"),
      file("Song.TXT"),
      file("Song.lrc"),
      file("Song.JPG"),
      file("Song.Gif"),
      file("Song.mp4"),
      file("Other.png"),
    ];
    const sides = sideFilesOf(chosen[0], chosen);
    expect({ lyrics: sides.lyrics?.name, cover: sides.cover?.name, motion: sides.motion?.name }).toEqual({
      lyrics: "Song.TXT",
      cover: "Song.JPG",
      motion: "Song.Gif",
    });
    expect(sideFilesOf(file("Alone.wav"), chosen)).toEqual({});
  });
});

describe("importFiles", () => {
  it("imports each audio file with its side files and opens «Скачанные»", async () => {
    tagsByName["Band - Song.flac"] = {
      title: "Tag Title",
      artist: "Tag Band",
      album: "Tag Album",
      picture: [{ format: "image/png", data: new Uint8Array(7) }],
    };
    const chosen = [
      file("Band - Song.flac", 100),
      text("Band - Song.lrc", "[00:00.50]Первая"),
      file("Band - Song.png", 9, "image/png"),
      file("Band - Song.mp3", 50),
      file("A - B - C.wav", 30),
    ];
    await importFiles(chosen);
    expect(names()).toEqual([
      ["Tag Band", "Tag Title"],
      ["Band", "Song"],
      ["A", "B - C"],
    ]);
    const [flac, mp3, wav] = state.lib.Tracks.map((t) => t.ID);
    for (const id of [flac, mp3, wav])
      expect(id).toMatch(/^local:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(new Set([flac, mp3, wav]).size).toBe(3);
    expect(state.cached).toEqual({ [flac]: 100, [mp3]: 50, [wav]: 30 });
    expect(JSON.parse(localStorage.getItem("codec:" + flac)!)).toEqual({ Format: "FLAC", SampleRate: 44100, Bits: 16 });
    // Both audio files of one base name share its side files; the side cover wins over the embedded one.
    expect(await Promise.all([flac, mp3].map((id) => stored("cover:" + id)))).toEqual([9, 9]);
    expect(await Promise.all([flac, mp3].map(lyricsSource))).toEqual(["Файл Band - Song.lrc", "Файл Band - Song.lrc"]);
    expect([await stored("cover:" + wav), await lyricsSource(wav)]).toEqual([undefined, undefined]);
    expect([state.page, state.detail]).toEqual(["list", "Скачанные"]);
    expect(JSON.parse(localStorage.getItem("library:Гость")!).Tracks).toHaveLength(3);
  });

  it("refuses a choice without audio and changes nothing", async () => {
    const page = state.page;
    await expect(importFiles([text("Song.lrc", "x"), file("Song.png")])).rejects.toThrow(noAudioChosen);
    expect([state.lib.Tracks, state.cached, state.page, await allKeys()]).toEqual([[], {}, page, []]);
  });

  it("gives an empty title the base name and an empty performer «На устройстве»", async () => {
    tagsByName[" - .mp3"] = { title: " " };
    await importFiles([file(" - .mp3")]);
    expect(names()).toEqual([["На устройстве", " - "]]);
  });

  it("reads no side lyrics file over 1,000,000 bytes: the embedded lyrics count, and the import goes on", async () => {
    tagsByName["Big.flac"] = { lyrics: [{ timeStampFormat: 0, text: "Из тегов", syncText: [] }] };
    const big = text("Big.lrc", "x".repeat(1_000_001));
    const spy = vi.spyOn(big, "text");
    await importFiles([file("Big.flac"), big, file("Next.wav"), text("Next.lrc", "y".repeat(1_000_000))]);
    expect(spy).not.toHaveBeenCalled();
    expect(await Promise.all(state.lib.Tracks.map((t) => lyricsSource(t.ID)))).toEqual(["Теги файла", "Файл Next.lrc"]);
  });

  // Each case imports a first file that fits, then one the cache or the library refuses.
  it.each<[string, () => void, Partial<FileTags["common"]>, string]>([
    [
      "the cache limit",
      () => (setPref("limit", 0), (state.cached = { "vl:000000000000000000000009": 1024 ** 3 - 10 })),
      {},
      "Недостаточно места в хранилище",
    ],
    ["text over 900 bytes", () => {}, { title: "я".repeat(451) }, refusedChange],
    [
      "a full library",
      () =>
        (state.lib.Tracks = Array.from({ length: 9999 }, (_, i) => ({
          ID: "dz:" + i,
          Title: "T",
          Artist: "A",
          Album: "",
        }))),
      {},
      refusedChange,
    ],
  ])(
    "stops at %s, keeps the files before and removes what it wrote for the refused one",
    async (_, setUp, tags, message) => {
      setUp();
      const before = state.lib.Tracks.length;
      const page = state.page;
      tagsByName["Second.flac"] = { ...tags, picture: [{ format: "image/png", data: new Uint8Array(5) }] };
      const chosen = [
        file("First.wav", 10),
        file("Second.flac", 20),
        text("Second.lrc", "[00:01.00]x"),
        file("Second.mp4", 3, "video/mp4"),
        file("Third.wav", 1),
      ];
      await expect(importFiles(chosen)).rejects.toThrow(message);
      expect(names().slice(before)).toEqual([["На устройстве", "First"]]);
      const first = state.lib.Tracks[before].ID;
      expect(Object.keys(state.cached).filter((id) => id.startsWith("local:"))).toEqual([first]);
      expect(state.page).toBe(page);
      expect(coverRegistry.size).toBe(0);
      expect(await allKeys()).toEqual(["Гость:" + first]);
    },
  );
});

describe("pickImportFiles", () => {
  it("asks for several files of the import's types, and a failing import is a toast", async () => {
    let input: HTMLInputElement | undefined;
    vi.spyOn(HTMLInputElement.prototype, "click").mockImplementation(function (this: HTMLInputElement) {
      input = this;
    });
    pickImportFiles();
    expect([input?.type, input?.accept, input?.multiple]).toEqual(["file", importTypes, true]);
    Object.defineProperty(input, "files", { value: [text("Only.lrc", "x")] });
    input!.dispatchEvent(new Event("change"));
    await vi.waitFor(() => expect(state.message).toBe(noAudioChosen));
  });
});
