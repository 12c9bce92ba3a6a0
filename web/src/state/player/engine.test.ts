import { IDBFactory } from "fake-indexeddb";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { crossOriginFor } from "../../player/audio";
import {
  fakeHost,
  fakeServer,
  json,
  plain,
  resetPage,
  standInAudio,
  type Answer,
  type StandInAudio,
} from "../../test_support";
import { loadCatalog } from "../library/catalog";
import { pref } from "../core/prefs";
import type { PlayableTrack } from "../core/types";
import { state } from "../core/ui_state";
import { cycleSpeed, formatTime } from "./element";
import { listenValue, startPlayer } from "./events";
import { playTrack, streamFailedText } from "./play";
import { unavailableText } from "./preload";
import {
  playNext,
  playPrevious,
  removeFromQueue,
  resetQueueForTests,
  restoredQueue,
  togglePlay,
  toggleRepeat,
  toggleShuffle,
} from "./queue";

// The engine alone: what it tells the places outside the page and the copies
// it keeps on the device go through late bindings, left unbound here.
const api = "http://127.0.0.1:47681";
const vl = (n: number) => "vl:" + String(n).padStart(24, "0");
const audioOf = (n: number) => `${api}/media/tracks/${vl(n)}/audio`;
const recording = (n: number, title = "Song " + n) => ({
  ID: vl(n),
  Title: title,
  Artist: "Band",
  Album: "",
  Cover: false,
  Motion: false,
  Lyrics: false,
});
const track = (n: number): PlayableTrack => ({ ID: vl(n), Title: "Song " + n, Artist: "Band", Album: "" });

let main: StandInAudio;
let preload: StandInAudio;

async function settle(): Promise<void> {
  for (let i = 0; i < 20; i += 1) await new Promise((done) => setTimeout(done, 0));
}

async function begin(
  routes: Record<string, Answer | Answer[]> = {},
  catalogue = [recording(1), recording(2), recording(3)],
) {
  const server = fakeServer({ "GET catalog": json(catalogue), ...routes });
  ({ main, preload } = standInAudio());
  vi.stubGlobal("indexedDB", new IDBFactory());
  state.name = state.storageID = "Гость";
  startPlayer();
  await loadCatalog();
  return server;
}

beforeEach(resetPage);

describe("playTrack", () => {
  it("plays a catalogue track, queues the full entries of the list and remembers the queue", async () => {
    await begin();
    const outside = { ID: "dz:5", Title: "Elsewhere", Artist: "Nobody", Album: "" };
    await playTrack(track(1), [track(2), track(1), outside, track(3), track(2)]);
    expect([main.src, main.crossOrigin, main.paused]).toEqual([audioOf(1), "anonymous", false]);
    expect(state.queue.map((t) => t.ID)).toEqual([vl(1), vl(2), vl(3), vl(2)]);
    expect([state.current?.ID, state.playing, state.loading]).toEqual([vl(1), true, false]);
    expect(pref("lastQueue").map((t) => t.ID)).toEqual([vl(1), vl(2), vl(3), vl(2)]);
    // The next entry's stream is warmed on the hidden element.
    expect(preload.src).toBe(audioOf(2));
  });

  it("lets only the newest of two plays change the queue or show a failure", async () => {
    let answerFirst: (answer: Answer) => void = () => {};
    await begin({ "GET commons?id=1": () => new Promise<Answer>((done) => (answerFirst = done)) });
    const first = playTrack({ ID: "wc:1", Title: "Slow", Artist: "Commons", Album: "" });
    await settle();
    await playTrack(track(2), [track(2), track(3)]);
    answerFirst(plain("first play failed", 503));
    await first;
    expect(state.message).toBe("");
    expect(state.queue.map((t) => t.ID)).toEqual([vl(2), vl(3)]);
    expect([state.current?.ID, main.src, state.loading]).toEqual([vl(2), audioOf(2), false]);
    main.fail();
    expect(state.message).toBe(streamFailedText);
  });

  it("reports a media error of an older play's element handler no more", async () => {
    await begin();
    await playTrack(track(1));
    const olderHandler = main.onerror;
    await playTrack(track(2));
    olderHandler?.(new Event("error"));
    expect(state.message).toBe("");
  });

  it("keeps the current track and queue but not the stored queue when playback is refused", async () => {
    await begin();
    main.nextPlay = new DOMException(
      "play() failed because the user didn't interact",
      "NotAllowedError",
    ) as unknown as Error;
    await playTrack(track(1), [track(1), track(2)]);
    expect(state.message).toBe("play() failed because the user didn't interact");
    expect([state.current?.ID, state.queue.length, pref("lastQueue")]).toEqual([vl(1), 2, []]);
  });

  it("says a device file is missing, and hands an unmatched outside track to its service", async () => {
    const { calls } = fakeHost();
    await begin();
    await playTrack(track(1));
    await playTrack({ ID: "local:abc", Title: "Mine", Artist: "Me", Album: "" });
    expect(state.message).toBe(unavailableText);
    await playTrack({ ID: "dz:42", Title: "Elsewhere", Artist: "Nobody", Album: "" });
    expect(calls.filter((c) => c.command === "external")).toEqual([
      { command: "external", args: { link: "https://www.deezer.com/track/42" } },
    ]);
    expect([state.current?.ID, main.paused]).toEqual([vl(1), true]);
    // Named like a catalogue file, an outside track plays that file.
    await playTrack({ ID: "dz:43", Title: "song 2", Artist: "BAND", Album: "" });
    expect([state.current?.ID, main.src]).toEqual([vl(2), audioOf(2)]);
  });

  it("queues a shared track without its ticketed address", async () => {
    state.token = "t".repeat(48);
    state.shared = true;
    await begin({
      "GET catalog?shared=list": json({
        owner: false,
        tracks: [{ ID: vl(7), Title: "Shared", Artist: "Friend", Format: "FLAC", duration: 3 }],
      }),
      [`GET catalog?shared=play&id=${encodeURIComponent(vl(7))}`]: json("a".repeat(48)),
    });
    await playTrack({ ID: vl(7), Title: "Shared", Artist: "Friend", Album: "" });
    expect(main.src).toBe(`${audioOf(7)}?ticket=${"a".repeat(48)}`);
    expect(state.current).toMatchObject({ ID: vl(7), Shared: true });
    expect(JSON.stringify([state.queue, pref("lastQueue")])).not.toContain("ticket");
  });
});

describe("preloading the next entry", () => {
  const shared = (n: number, duration: number): PlayableTrack => ({
    ID: vl(n),
    Title: "S" + n,
    Artist: "F",
    Album: "",
    Shared: true,
    duration,
  });

  it.each([
    ["a catalogue stream on the hidden element", {}, () => track(2), audioOf(2), []],
    ["nothing while shuffling", { shuffle: true }, () => track(2), "", []],
    ["nothing with preload off", { preloadOff: true }, () => track(2), "", []],
    ["a short shared track downloaded whole", {}, () => shared(8, 600), "", ["catalog?shared=play", "/media/tracks/"]],
    ["a long shared track not at all", {}, () => shared(9, 601), "", []],
  ])("%s", async (_, options: { shuffle?: boolean; preloadOff?: boolean }, next, warmed, asked) => {
    state.token = "t".repeat(48);
    const ticket = (n: number) => ({
      [`GET catalog?shared=play&id=${encodeURIComponent(vl(n))}`]: json("b".repeat(48)),
    });
    const { sent } = await begin({
      ...ticket(8),
      ...ticket(9),
      [`GET media/tracks/${vl(8)}/audio?ticket=${"b".repeat(48)}`]: { body: "flac", type: "audio/flac" },
    });
    if (options.shuffle) toggleShuffle();
    if (options.preloadOff) state.prefs = { preload: false };
    const before = sent.length;
    await playTrack(track(1), [track(1), next()]);
    await settle();
    expect(preload.src).toBe(warmed);
    const later = sent.slice(before).map((r) => r.url);
    expect(asked.every((part) => later.some((url) => url.includes(part)))).toBe(true);
    if (asked.length === 0) expect(later.filter((url) => !url.endsWith("/social"))).toEqual([]);
  });

  it("plays a preloaded shared body from an object URL without asking again", async () => {
    state.token = "t".repeat(48);
    const { sent } = await begin({
      [`GET catalog?shared=play&id=${encodeURIComponent(vl(8))}`]: json("c".repeat(48)),
      [`GET media/tracks/${vl(8)}/audio?ticket=${"c".repeat(48)}`]: { body: "flac", type: "audio/flac" },
    });
    await playTrack(track(1), [track(1), shared(8, 3)]);
    await settle();
    const asked = sent.length;
    playNext();
    await settle();
    expect(main.src.startsWith("blob:")).toBe(true);
    expect(main.crossOrigin).toBe("anonymous");
    expect(sent.length).toBe(asked);
  });
});

describe("the queue", () => {
  it("goes forward and back through its history, and restarts at its start", async () => {
    await begin();
    await playTrack(track(1), [track(1), track(2), track(3)]);
    playNext();
    await settle();
    playNext();
    await settle();
    expect(state.current?.ID).toBe(vl(3));
    playPrevious();
    await settle();
    expect(state.queue.map((t) => t.ID)).toEqual([vl(2), vl(3)]);
    playPrevious();
    await settle();
    expect(state.current?.ID).toBe(vl(1));
    main.currentTime = 2.5;
    playPrevious();
    await settle();
    expect([state.current?.ID, main.currentTime]).toEqual([vl(1), 0]);
  });

  it("shuffles among the entries after the current one only", async () => {
    await begin();
    resetQueueForTests((count) => count - 1);
    toggleShuffle();
    await playTrack(track(1), [track(1), track(2), track(3)]);
    playNext();
    await settle();
    expect(state.current?.ID).toBe(vl(3));
    expect(state.queue.map((t) => t.ID)).toEqual([vl(3), vl(2)]);
  });

  it("pauses on the last track with continue off, and leaves the stored queue to the next play", async () => {
    await begin();
    state.prefs = { continue: false };
    await playTrack(track(1), [track(1), track(2)]);
    removeFromQueue(vl(2));
    expect(pref("lastQueue").map((t) => t.ID)).toEqual([vl(1), vl(2)]);
    playNext();
    expect([state.current?.ID, main.paused]).toEqual([vl(1), true]);
  });

  it("plays a restored queue on the first toggle and pauses on the second", async () => {
    await begin();
    state.queue = restoredQueue([track(2), track(3)], 2);
    state.current = state.queue[0];
    togglePlay();
    await settle();
    expect([main.src, main.paused, state.queue.length]).toEqual([audioOf(2), false, 2]);
    togglePlay();
    expect(main.paused).toBe(true);
  });

  it.each([
    [
      [track(1), { ID: "dz:1", Title: "x" }, "text", null, { Title: "no id" }, { ...track(2), art: 5, link: ["x"] }],
      2,
      [vl(1), vl(2)],
    ],
    [[track(1), track(2)], 1, [vl(1)]],
    [[track(1)], 0, []],
    [{ not: "a list" }, 2, []],
  ])("restores %j with restore %i as %j", (stored, restore, ids) => {
    const queue = restoredQueue(stored, restore);
    expect(queue.map((t) => t.ID)).toEqual(ids);
    expect(queue.every((t) => t.art === undefined && t.link === undefined)).toBe(true);
  });
});

describe("the end of a track", () => {
  it.each([
    ["a signed-in listen of 0.4 s reports 1", "t".repeat(48), 0.4, ['{"Kind":"listen","Value":"1"}']],
    ["a listen of 180.6 s reports 181", "t".repeat(48), 180.6, ['{"Kind":"listen","Value":"181"}']],
    ["an endless stream reports nothing", "t".repeat(48), Infinity, []],
    ["a guest reports nothing", "", 3, []],
  ])("%s", async (_, token, duration, bodies) => {
    state.token = token;
    const { sent } = await begin({ "POST social": json(true) });
    state.prefs = { continue: false };
    await playTrack(track(1));
    main.duration = duration;
    main.end();
    await settle();
    expect(sent.filter((r) => r.url.endsWith("/social")).map((r) => r.body)).toEqual(bodies);
    expect(pref("listens")).toBe(1);
  });

  it("repeats: each pass reports, counts and starts again", async () => {
    state.token = "t".repeat(48);
    const { sent } = await begin({ "POST social": [plain("Сервис занят", 503), json(true)] });
    await playTrack(track(1), [track(1), track(2)]);
    toggleRepeat();
    main.duration = 3;
    for (let pass = 0; pass < 2; pass += 1) {
      main.currentTime = 3;
      main.pause();
      main.end();
      await settle();
      expect([main.currentTime, main.paused, state.current?.ID]).toEqual([0, false, vl(1)]);
    }
    expect(sent.filter((r) => r.url.endsWith("/social"))).toHaveLength(2);
    expect(pref("listens")).toBe(2);
    expect(state.message).toBe("Сервис занят");
  });

  it.each([
    [0.49, 1],
    [0.5, 1],
    [2.5, 3],
    [3.49, 3],
  ])("listenValue(%f) is %i", (duration, value) => {
    expect(listenValue(duration)).toBe(value);
  });
});

describe("element settings", () => {
  it("cycles the speed and stores each step", async () => {
    await begin();
    const seen: number[] = [];
    for (let i = 0; i < 6; i += 1) {
      cycleSpeed();
      seen.push(main.playbackRate);
      expect(pref("speed")).toBe(main.playbackRate);
    }
    expect(seen).toEqual([1.25, 1.5, 1.75, 2, 0.75, 1]);
  });

  it.each([
    ["blob:http://127.0.0.1:5173/x"],
    ["http://127.0.0.1:47681/media/tracks/vl:1/audio"],
    ["https://upload.wikimedia.org/a.ogg"],
    ["https://audio.vellomar.app/media/tracks/vl:1/audio"],
    ["http://127.0.0.1:47682/dev/stream?id=ia%3Ax"],
  ])("fetches %s with CORS", (source) => {
    expect(crossOriginFor(source)).toBe("anonymous");
  });

  it.each([
    [0, "0:00"],
    [59.9, "0:59"],
    [61, "1:01"],
    [600, "10:00"],
    [3725, "62:05"],
  ])("formatTime(%f) is %s", (seconds, text) => {
    expect(formatTime(seconds)).toBe(text);
  });
});
