import { IDBFactory } from "fake-indexeddb";
import { Blob as StoredBlob } from "node:buffer";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { fakeServer, json, resetPage, standInAudio, type Answer, type StandInAudio } from "../../test_support";
import { setOpenRecording } from "../core/bindings";
import { cacheStore } from "../core/cache";
import { pref } from "../core/prefs";
import type { SourceId } from "../core/sources";
import { mixSeedArtists, suggestedArtists } from "../core/suggestions";
import type { PlayableTrack } from "../core/types";
import { emptyLibrary, state } from "../core/ui_state";
import { startPlayer } from "./events";
import { addMusicText, setMixRandomForTests, shuffle, startMix, tasteArtists } from "./mix";
import { playTrack } from "./play";

const DEEZER = "dz";
const YANDEX = "ym";
const vl = (n: number) => "vl:" + String(n).padStart(24, "0");
const recording = (n: number, artist = "Band") => ({
  ID: vl(n),
  Title: "Song " + n,
  Artist: artist,
  Album: "",
  Cover: false,
  Motion: false,
  Lyrics: false,
});
const track = (id: string, artist = "Band"): PlayableTrack => ({
  ID: id,
  Title: "Song " + id,
  Artist: artist,
  Album: "",
});
const commons = (n: number) => ({
  ID: "wc:" + n,
  Title: "Commons " + n,
  Artist: "Choir",
  Album: "",
  stream: `http://127.0.0.1:9/wc${n}.ogg`,
});
const archive = (n: number) => ({ ID: "ia:item-" + n, Title: "Archive " + n, Artist: "Tape", Album: "" });

// The catalogue server's search for one seed on one source.
const search = (seed: string, code: string) =>
  `GET dev/search?${new URLSearchParams([
    ["q", seed],
    ["src", code],
  ])}`;
const commonsSearch = (seed: string) => "GET commons?q=" + encodeURIComponent(seed);

let main: StandInAudio;

async function settle(): Promise<void> {
  for (let i = 0; i < 30; i += 1) await new Promise((done) => setTimeout(done, 0));
}

function begin(source: SourceId, routes: Record<string, Answer | Answer[]> = {}) {
  const server = fakeServer({ "GET catalog": json([]), ...routes });
  ({ main } = standInAudio());
  vi.stubGlobal("indexedDB", new IDBFactory());
  state.name = state.storageID = "Гость";
  state.source = source;
  startPlayer();
  return server;
}

// Library tracks with their bodies on the device.
async function downloads(...tracks: PlayableTrack[]): Promise<void> {
  state.lib = { ...emptyLibrary(), Tracks: tracks };
  state.cached = Object.fromEntries(tracks.map((t) => [t.ID, 1]));
  // Node's binary objects survive the test database's copy; the page's do not.
  vi.stubGlobal("Blob", StoredBlob);
  for (const t of tracks) await cacheStore(t.ID, new StoredBlob(["x"], { type: "audio/wav" }));
}

const queueIDs = () => state.queue.map((t) => t.ID);
const asked = (server: ReturnType<typeof fakeServer>) =>
  server.sent.map((r) => r.url.replace(/^http:\/\/127\.0\.0\.1:\d+\//, ""));

beforeEach(() => {
  resetPage();
  setMixRandomForTests(() => 0);
});

describe("taste artists", () => {
  it("are the library's artists, then the performers of liked tracks it holds, each once", () => {
    state.lib = {
      ...emptyLibrary(),
      Artists: ["Mira Sol", "Band"],
      Tracks: [track(vl(1), "Band"), track(vl(2), "Other"), track(vl(3), "band")],
      Likes: [vl(2), vl(9), vl(1), vl(3)],
    };
    expect(tasteArtists()).toEqual(["Mira Sol", "Band", "Other", "band"]);
  });
});

describe("startMix on the device", () => {
  it.each<[string, SourceId, number]>([
    ["the device source", "local", 0],
    ["all sources in the device's wave", "all", 3],
  ])("%s plays the downloaded tracks in library order, or asks for music", async (_, source, mode) => {
    const server = begin(source);
    await startMix(mode);
    expect([state.message, state.current, server.sent.length]).toEqual([addMusicText, null, 0]);
    await downloads(track(vl(1)), track(vl(2)), track("dz:3"));
    await startMix(mode);
    expect([state.current?.ID, queueIDs(), main.paused]).toEqual([vl(1), [vl(1), vl(2)], false]);
  });
});

describe("startMix seeds", () => {
  // On Deezer the seed is what the catalogue server is asked for.
  it.each<[string, number, () => void, () => number, string]>([
    ["my wave with taste artists", 0, () => (state.lib.Artists = ["Mira Sol", "Band"]), () => 0.99, "Band"],
    ["my wave without taste", 0, () => {}, () => 0, mixSeedArtists[0]],
    [
      "discoveries with a full library",
      1,
      () => (state.lib.Artists = ["Mira Sol", "Band"]),
      () => 0.99,
      mixSeedArtists[4],
    ],
    ["new names", 2, () => {}, () => 0, suggestedArtists[20]],
    ["new names, last draw", 2, () => {}, () => 0.9999, suggestedArtists[88]],
    [
      "the device's wave on Deezer, like discoveries",
      3,
      () => (state.lib.Artists = ["Band"]),
      () => 0.5,
      mixSeedArtists[2],
    ],
  ])("%s", async (_, mode, arrange, draws, seed) => {
    const server = begin(DEEZER);
    arrange();
    setMixRandomForTests(draws);
    await startMix(mode);
    expect(asked(server)).toEqual([
      `dev/search?${new URLSearchParams([
        ["q", seed],
        ["src", "dz"],
      ])}`,
    ]);
    // Nothing answered: the search panel opens with the seed.
    expect([state.search, state.query, state.loading]).toEqual([true, seed, false]);
  });
});

describe("startMix on an outside service", () => {
  it("plays the hits' matches in hit order as the queue, unfiltered by taste", async () => {
    const seed = mixSeedArtists[0];
    begin(YANDEX, {
      "GET catalog": json([recording(1, "Band"), recording(2, "Band")]),
      [search(seed, "ym")]: json([
        { ID: "ym:1", Title: "Nothing here", Artist: "Nobody" },
        { ID: "ym:2", Title: "Song 2", Artist: "Band" },
        { ID: "ym:3", Title: "Song 1", Artist: "Band" },
      ]),
    });
    state.lib.Artists = ["Someone Else"];
    state.source = YANDEX;
    const { loadCatalog } = await import("../library/catalog");
    await loadCatalog();
    await startMix(1);
    expect([state.current?.ID, queueIDs()]).toEqual([vl(2), [vl(2), vl(1)]]);
  });

  it.each<[string, SourceId, string, boolean]>([
    ["Deezer opens its first hit with its player", DEEZER, "dz", true],
    ["Yandex Music opens the search panel", YANDEX, "ym", false],
  ])("without a match: %s", async (_, source, code, opened) => {
    const seed = mixSeedArtists[0];
    begin(source, { [search(seed, code)]: json([{ ID: code + ":7", Title: "Far", Artist: "Away" }]) });
    const opens: string[] = [];
    setOpenRecording((t) => opens.push(t.ID));
    await startMix(1);
    expect(opens).toEqual(opened ? [code + ":7"] : []);
    expect([state.search, state.search ? state.query : ""]).toEqual(opened ? [false, ""] : [true, seed]);
    expect(state.current).toBeNull();
  });

  it("counts a failed search as no hits", async () => {
    begin(DEEZER, { [search(mixSeedArtists[0], "dz")]: { status: 502, body: "down" } });
    await startMix(1);
    expect([state.search, state.query, state.message]).toEqual([true, mixSeedArtists[0], ""]);
  });
});

describe("startMix on the catalogues", () => {
  it("plays a catalogue entry of a taste artist, compared lower-cased", async () => {
    begin("vl", {
      "GET catalog": json([recording(1, "Band"), recording(2, "Fixture Artist"), recording(3, "Fixture  Artist")]),
    });
    state.lib.Artists = ["fixture artist"];
    setMixRandomForTests(() => 0.9);
    await startMix(0);
    expect([state.current?.ID, queueIDs()]).toEqual([vl(2), [vl(2)]]);
  });

  it("lets every entry pass for an empty library", async () => {
    begin("vl", { "GET catalog": json([recording(1), recording(2), recording(3)]) });
    setMixRandomForTests(() => 0.5);
    await startMix(0);
    // The drawn entry first, the rest of the pool in its order.
    expect(queueIDs()).toEqual([vl(2), vl(1), vl(3)]);
  });

  it("plays a shared entry first on the catalogue source for a member", async () => {
    const shared = (n: number, artist: string) => ({
      ID: vl(100 + n),
      Title: "Shared " + n,
      Artist: artist,
      Album: "",
      Format: "FLAC",
    });
    const server = begin("vl", {
      "GET catalog": json([recording(1, "Band")]),
      "GET catalog?shared=list": json({
        owner: false,
        tracks: [shared(1, "Stranger"), shared(2, "Band"), shared(3, "BAND")],
      }),
      [`GET catalog?shared=play&id=${encodeURIComponent(vl(103))}`]: json("ticket-3"),
    });
    state.token = "c".repeat(48);
    state.shared = true;
    state.lib.Artists = ["band"];
    setMixRandomForTests(() => 0.99);
    await startMix(0);
    expect([state.current?.ID, queueIDs()]).toEqual([vl(103), [vl(103), vl(102)]]);
    expect(main.src).toContain("?ticket=ticket-3");
    expect(asked(server)).not.toContain("catalog");
  });

  it("on all sources prefers local candidates to the shared list, in device, shared, catalogue order", async () => {
    begin("all", {
      "GET catalog": json([recording(1, "Band"), recording(2, "Stranger")]),
      "GET catalog?shared=list": json({
        owner: false,
        tracks: [{ ID: vl(50), Title: "Shared", Artist: "Band", Album: "" }],
      }),
    });
    state.token = "c".repeat(48);
    state.shared = true;
    const { loadCatalog } = await import("../library/catalog");
    await loadCatalog();
    await downloads(track(vl(7), "band"), track(vl(8), "Other"));
    state.lib.Artists = ["Band"];
    setMixRandomForTests(() => 0.99);
    await startMix(0);
    expect(queueIDs()).toEqual([vl(1), vl(7), vl(50)]);
  });

  it("opens the search panel with the seed when Commons and the archive have nothing", async () => {
    const seed = mixSeedArtists[0];
    const server = begin("all", { [commonsSearch(seed)]: json([]), [search(seed, "ia")]: json([]) });
    await startMix(1);
    expect([state.search, state.query, state.current]).toEqual([true, seed, null]);
    expect(asked(server).sort()).toEqual(
      [
        "catalog",
        commonsSearch(seed).slice(4),
        `dev/search?${new URLSearchParams([
          ["q", seed],
          ["src", "ia"],
        ])}`,
      ].sort(),
    );
  });

  it("falls back to the downloads on all sources when nothing of the taste is found", async () => {
    const server = begin("all", { "GET catalog": json([recording(1, "Stranger")]) });
    await downloads(track(vl(7), "Other"), track(vl(8), "Other"));
    state.lib.Artists = ["Band"];
    await startMix(0);
    expect(queueIDs()).toEqual([vl(7), vl(8)]);
    // With downloads on the device, no outside search is made.
    expect(asked(server)).toEqual(["catalog"]);
  });

  it("searches the chosen direct source itself", async () => {
    const seed = mixSeedArtists[0];
    begin("wc", { [commonsSearch(seed)]: json([commons(1), commons(2)]) });
    await startMix(1);
    expect(queueIDs()).toEqual(["wc:1", "wc:2"]);
  });
});

describe("startMix's later entries", () => {
  it("appends the other answers shuffled from the last position down once the first play runs", async () => {
    const seed = mixSeedArtists[0];
    let answerCommons: (a: Answer) => void = () => {};
    let answerArchive: (a: Answer) => void = () => {};
    const server = begin("all", {
      "GET catalog": json([recording(1), recording(2)]),
      [commonsSearch(seed)]: () => new Promise<Answer>((done) => (answerCommons = done)),
      [search(seed, "ia")]: () => new Promise<Answer>((done) => (answerArchive = done)),
    });
    // Draws: the seed, the pool's pick, then j for i = 3, 2, 1.
    const draws = [0, 0.6, 0.9, 0, 0.5];
    setMixRandomForTests(() => draws.shift() ?? 0);
    const mix = startMix(1);
    await settle();
    expect([state.current?.ID, queueIDs()]).toEqual([vl(2), [vl(2), vl(1)]]);
    answerCommons(json([commons(1), { ...recording(1), ID: vl(2) }, commons(2)]));
    await settle();
    expect(queueIDs()).toEqual([vl(2), vl(1)]);
    answerArchive(json([archive(1), archive(1), archive(2)]));
    await mix;
    // Added: wc:1, wc:2, ia:item-1, ia:item-2 (no repeats, none already queued).
    // i=3 j=3: stays; i=2 j=0: swap → ia:item-1, wc:2, wc:1, ia:item-2; i=1 j=1: stays.
    expect(queueIDs()).toEqual([vl(2), vl(1), "ia:item-1", "wc:2", "wc:1", "ia:item-2"]);
    expect(pref("lastQueue").map((t) => t.ID)).toEqual(queueIDs());
    expect(asked(server).filter((u) => u.startsWith("media"))).toEqual([]);
  });

  it("appends nothing once a newer play has begun", async () => {
    const seed = mixSeedArtists[0];
    let answerArchive: (a: Answer) => void = () => {};
    begin("all", {
      "GET catalog": json([recording(1), recording(2)]),
      [commonsSearch(seed)]: json([commons(1)]),
      [search(seed, "ia")]: () => new Promise<Answer>((done) => (answerArchive = done)),
    });
    const mix = startMix(1);
    await settle();
    await playTrack(track(vl(9)), [track(vl(9))]);
    answerArchive(json([archive(1)]));
    await mix;
    expect(queueIDs()).toEqual([vl(9)]);
  });

  it("gives up quietly when a newer play begins while it gathers", async () => {
    let answerCatalog: (a: Answer) => void = () => {};
    begin("vl", { "GET catalog": () => new Promise<Answer>((done) => (answerCatalog = done)) });
    const mix = startMix(0);
    await settle();
    await playTrack(track(vl(9)));
    answerCatalog(json([recording(1)]));
    await mix;
    expect([state.current?.ID, state.loading, state.search]).toEqual([vl(9), false, false]);
  });
});

describe("shuffle", () => {
  it("swaps each position from the last down with a drawn one at or before it", () => {
    const draws = [0, 0.99, 0.5];
    setMixRandomForTests(() => draws.shift()!);
    // i=3 j=0; i=2 j=2; i=1 j=1.
    expect(shuffle(["a", "b", "c", "d"])).toEqual(["d", "b", "c", "a"]);
  });
});
