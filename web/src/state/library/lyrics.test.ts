import { IDBFactory } from "fake-indexeddb";
import { Blob as NodeBlob } from "node:buffer";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { parseLrc } from "../../player/lrc";
import { fakeServer, json, plain, resetPage, standInAudio } from "../../test_support";
import { cacheStore } from "../core/cache";
import {
  activeLine,
  loadLyrics,
  lyricsFileLimit,
  readLyricsFile,
  seekToLine,
  shiftLyrics,
  storeLyrics,
} from "./lyrics";
import { trackOffset } from "../core/prefs";
import type { PlayableTrack } from "../core/types";
import { state } from "../core/ui_state";

const catalogue: PlayableTrack = { ID: "vl:" + "a".repeat(24), Title: "Sine One", Artist: "Fixture Artist", Album: "" };
const outside: PlayableTrack = { ID: "dz:7", Title: "Song", Artist: "Band", Album: "" };
const imported: PlayableTrack = {
  ID: "local:" + "0".repeat(8) + "-0000-4000-8000-" + "0".repeat(12),
  Title: "Mine",
  Artist: "Me",
  Album: "",
};
const lyricsPath = `GET media/tracks/${catalogue.ID}/lyrics`;
const enrichPath = (track: PlayableTrack, duration: number) =>
  "GET enrich?" +
  new URLSearchParams({
    artist: track.Artist,
    title: track.Title,
    album: "",
    duration: String(duration),
    type: "lyrics",
  });
const synced = { source: "LRCLIB", synced: "[00:01.00]Синхронно", text: "Просто текст" };

beforeEach(() => {
  resetPage();
  vi.stubGlobal("Blob", NodeBlob);
  vi.stubGlobal("indexedDB", new IDBFactory());
  state.storageID = "Гость";
});

const load = (track: PlayableTrack, duration = 3, signal = new AbortController().signal) =>
  loadLyrics(track, duration, signal);
const stored = async (track: PlayableTrack) => {
  const value = await cacheStore("lyrics:" + track.ID);
  return value instanceof NodeBlob ? JSON.parse(await value.text()) : value;
};

describe("loadLyrics", () => {
  it("takes the device's copy first and asks nothing", async () => {
    const { sent } = fakeServer({});
    const doc = parseLrc("[00:01.00]Своё", "Мой файл");
    await storeLyrics(catalogue, doc);
    expect(await load(catalogue)).toEqual(doc);
    expect(sent).toEqual([]);
  });

  it("reads the catalogue's file anew each time and never keeps it", async () => {
    const { sent } = fakeServer({
      [lyricsPath]: [plain("[00:00.50]Первая строка", 200), plain("[00:00.50]Другая строка", 200)],
    });
    expect((await load(catalogue, NaN))?.lines.map((l) => l.text)).toEqual(["Первая строка"]);
    expect(await load(catalogue, NaN)).toMatchObject({
      source: "Vellomar",
      timed: true,
      lines: [{ text: "Другая строка" }],
    });
    expect(sent.map((r) => r.url)).toEqual(Array(2).fill(`http://127.0.0.1:47681/media/tracks/${catalogue.ID}/lyrics`));
    expect(await stored(catalogue)).toBeUndefined();
  });

  it("goes on to the lookup when the catalogue has no file, or the stored doc is damaged", async () => {
    const { sent } = fakeServer({
      [lyricsPath]: plain("404 page not found", 404),
      [enrichPath(catalogue, 3)]: json(synced),
    });
    await cacheStore("lyrics:" + catalogue.ID, new NodeBlob(["{not json"]));
    expect(await load(catalogue)).toMatchObject({
      source: "LRCLIB",
      timed: true,
      lines: [{ time: 1, text: "Синхронно" }],
    });
    expect(sent).toHaveLength(2);
    expect(await stored(catalogue)).toMatchObject({ source: "LRCLIB", lines: [{ text: "Синхронно" }] });
  });

  it.each<[string, PlayableTrack, number, Record<string, unknown>]>([
    ["a shared entry", { ...outside, ID: catalogue.ID, Shared: true }, 3, {}],
    ["no duration", outside, 0, {}],
    ["a duration that is no number", outside, NaN, {}],
    ["online lookups off", outside, 3, { onlineMeta: false }],
    ["an imported track while its lookups are off", imported, 3, { onlineMeta: true }],
    ["a Commons track", { ...outside, ID: "wc:12" }, 3, {}],
  ])("asks nothing for %s", async (_, track, duration, prefs) => {
    const { sent } = fakeServer({});
    state.prefs = prefs;
    expect(await load(track, duration)).toBeUndefined();
    expect(sent).toEqual([]);
  });

  it("skips the catalogue file of an entry known to have none, and looks imported tracks up with their own pref", async () => {
    const { sent } = fakeServer({ [enrichPath(catalogue, 3)]: json(null), [enrichPath(imported, 2.5)]: json(synced) });
    expect(await load({ ...catalogue, Lyrics: false })).toBeUndefined();
    state.prefs = { onlineLocal: true, onlineMeta: false };
    expect((await load(imported, 2.5))?.source).toBe("LRCLIB");
    expect(sent.map((r) => new URL(r.url).pathname)).toEqual(["/enrich", "/enrich"]);
  });

  it.each<[string, unknown, { timed: boolean; texts: string[] } | undefined, boolean]>([
    ["synced text first", synced, { timed: true, texts: ["Синхронно"] }, true],
    [
      "plain text without synced",
      { source: "LRCLIB", synced: "", text: "Раз\nДва" },
      { timed: false, texts: ["Раз", "Два"] },
      true,
    ],
    [
      "empty texts: a doc without lines, not kept",
      { source: "LRCLIB", synced: "", text: "" },
      { timed: false, texts: [] },
      false,
    ],
    ["null", null, undefined, false],
  ])("a lookup answer of %s", async (_, answer, expected, kept) => {
    fakeServer({ [enrichPath(outside, 3)]: json(answer) });
    const doc = await load(outside);
    expect(doc && { timed: doc.timed, texts: doc.lines.map((l) => l.text) }).toEqual(expected);
    expect((await stored(outside)) !== undefined).toBe(kept);
  });

  it("keeps nothing when cancelled while the lookup runs", async () => {
    const cancel = new AbortController();
    fakeServer({ [enrichPath(outside, 3)]: () => (cancel.abort(), json(synced)) });
    expect(await load(outside, 3, cancel.signal)).toBeUndefined();
    expect(await stored(outside)).toBeUndefined();
  });
});

describe("the panel's operations", () => {
  it("reads the user's file up to the size limit as «Мой файл»", async () => {
    await expect(readLyricsFile(new NodeBlob(["x".repeat(lyricsFileLimit + 1)]) as Blob)).rejects.toThrow(
      "Файл до 1 МБ",
    );
    const text = "[00:01.00]" + "x".repeat(lyricsFileLimit - 10);
    expect(await readLyricsFile(new NodeBlob([text]) as Blob)).toMatchObject({ source: "Мой файл", timed: true });
  });

  it("marks the last line the display time has reached, none before the first or in untimed docs", () => {
    const doc = parseLrc("[00:01.00]A\n[00:02.00]B\n[00:02.00]C\n[00:04.00]D", "S");
    expect([0.5, 1, 1.9, 2, 3.99, 60].map((t) => activeLine(doc, t))).toEqual([-1, 0, 0, 2, 2, 3]);
    expect(activeLine(parseLrc("A\nB", "S"), 10)).toBe(-1);
  });

  it("shifts in steps and resets, and a line click seeks before its stamp by the shift, within the track", () => {
    state.prefs = {};
    shiftLyrics(outside, 0.5);
    shiftLyrics(outside, 0.5);
    shiftLyrics(outside, -0.5);
    expect(trackOffset(outside.ID)).toBe(0.5);
    expect(JSON.parse(localStorage.getItem("settings:Гость")!)["offset:" + outside.ID]).toBe(0.5);
    shiftLyrics(outside);
    expect(trackOffset(outside.ID)).toBe(0);

    const { main } = standInAudio();
    seekToLine(2, 0.5);
    expect(state.message).toBe("Запустите трек");
    expect(main.currentTime).toBe(0);
    main.duration = 30;
    for (const [time, offset, position] of [
      [2, 0.5, 1.5],
      [0.2, 0.5, 0],
      [40, -1, 30],
    ]) {
      seekToLine(time, offset);
      expect(main.currentTime).toBe(position);
    }
  });
});
