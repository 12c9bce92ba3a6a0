import { beforeEach, describe, expect, it } from "vitest";
import { fakeServer, json, plain, resetPage } from "../../test_support";
import { catalogTracks, loadCatalog } from "./catalog";
import { findPlayableMatch, normalizeText, resolvePlayable, sameTitleAndArtist } from "./tracks";
import type { PlayableTrack } from "../core/types";
import { emptyLibrary, state } from "../core/ui_state";

beforeEach(resetPage);

const track = (ID: string, Title: string, Artist: string, duration?: number): PlayableTrack =>
  duration === undefined ? { ID, Title, Artist, Album: "" } : { ID, Title, Artist, Album: "", duration };

describe("normalizeText", () => {
  it.each([
    ["  Tidal Lines ", "tidal lines"],
    ["TIDAL LINES", "tidal lines"],
    ["Cafe\u0301", "café"],
    ["Café", "café"],
    ["Tidal\tLines", "tidal lines"],
    ["Tidal\n\nLines", "tidal lines"],
    ["Tidal\u00a0Lines", "tidal lines"],
    ["Tidal \u2003 Lines", "tidal lines"],
    ["Ｔｉｄａｌ", "ｔｉｄａｌ"],
    ["ÇA İRA", "ça i̇ra"],
  ])("%j → %j", (text, normal) => {
    expect(normalizeText(text)).toBe(normal);
  });

  it("keeps full-width letters apart from their plain forms", () => {
    expect(sameTitleAndArtist(track("a:1", "Ｔｉｄａｌ", "X"), track("b:1", "Tidal", "X"))).toBe(false);
    expect(sameTitleAndArtist(track("a:1", " Cafe\u0301 ", "MIRA\tSOL"), track("b:1", "café", "mira sol"))).toBe(true);
  });
});

describe("findPlayableMatch", () => {
  const downloaded = (id: string, title: string, artist: string) => {
    state.lib = {
      ...emptyLibrary(),
      Tracks: [...state.lib.Tracks, { ID: id, Title: title, Artist: artist, Album: "" }],
    };
    state.cached = { ...state.cached, [id]: 10 };
  };

  async function catalogue(...recordings: Array<{ ID: string; Title: string; Artist: string }>): Promise<void> {
    fakeServer({ "GET catalog": json(recordings) });
    await loadCatalog();
  }

  it.each([
    [200, 202, true],
    [202, 200, true],
    [200, 202.5, false],
    [200, 0, true],
    [0, 202.5, true],
    [undefined, 999, true],
    [200, undefined, true],
  ])("an outside duration %s against a shared entry of %s matches: %s", (outside, shared, matches) => {
    state.sharedTracks = [{ ...track("vl:" + "1".repeat(24), "Song", "Band", shared), Shared: true }];
    expect(findPlayableMatch(track("dz:1", "song", " BAND ", outside))?.ID).toBe(
      matches ? "vl:" + "1".repeat(24) : undefined,
    );
  });

  it("prefers the device, then the shared list, then the catalogue", async () => {
    const song = track("dz:9", "Song", "Band");
    await catalogue({ ID: "vl:" + "c".repeat(24), Title: "Song", Artist: "Band" });
    expect(findPlayableMatch(song)?.ID).toBe("vl:" + "c".repeat(24));
    state.sharedTracks = [{ ...track("vl:" + "5".repeat(24), "SONG", "band"), Shared: true }];
    expect(findPlayableMatch(song)?.ID).toBe("vl:" + "5".repeat(24));
    downloaded("local:x", "song", "band");
    expect(findPlayableMatch(song)?.ID).toBe("local:x");
    // A library entry the device does not hold, or that is not a full track, is no candidate.
    state.cached = {};
    expect(findPlayableMatch(song)?.ID).toBe("vl:" + "5".repeat(24));
  });

  it("finds what a scan of every list in order finds, as the lists change", async () => {
    let seed = 7;
    const random = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed % n);
    const titles = ["One", "one ", "Two", "TWO", "Three"];
    const artists = ["Band", " band"];
    const pick = (prefix: string, i: number): PlayableTrack => ({
      ...track(prefix + i, titles[random(5)], artists[random(2)], [0, 180, 182, 182.5, 185][random(5)]),
    });
    const linear = (wanted: PlayableTrack, lists: PlayableTrack[][]) =>
      lists
        .flat()
        .find(
          (c) =>
            sameTitleAndArtist(wanted, c) &&
            (!wanted.duration || !c.duration || Math.abs(wanted.duration - c.duration) <= 2),
        )?.ID;
    for (let round = 0; round < 6; round += 1) {
      const local = Array.from({ length: 4 }, (_, i) => pick("local:" + round + "-", i));
      state.lib = {
        ...emptyLibrary(),
        Tracks: local.map(({ ID, Title, Artist, Album }) => ({ ID, Title, Artist, Album })),
      };
      state.cached = Object.fromEntries(local.filter((_, i) => i % 3 === 0).map((t) => [t.ID, 1]));
      state.sharedTracks = Array.from({ length: 8 }, (_, i) => ({ ...pick("vl:s" + round, i), Shared: true }));
      await catalogue(...Array.from({ length: 8 }, (_, i) => pick("vl:c" + round, i)));
      const onDevice = state.lib.Tracks.filter((t) => state.cached[t.ID] !== undefined);
      for (let i = 0; i < 20; i += 1) {
        const wanted = pick("dz:", i);
        expect(findPlayableMatch(wanted)?.ID).toBe(linear(wanted, [onDevice, state.sharedTracks, catalogTracks]));
      }
    }
  });
});

describe("resolvePlayable", () => {
  const id = "vl:" + "ab".repeat(12);

  it("asks a ticket for an ID both lists hold, and streams it ticketed", async () => {
    state.token = "t".repeat(48);
    state.shared = true;
    const { sent } = fakeServer({
      "GET catalog": json([{ ID: id, Title: "Song", Artist: "Band", Cover: true }]),
      "GET catalog?shared=list": json({
        owner: false,
        tracks: [{ ID: id, Title: "Song", Artist: "Band", Format: "FLAC" }],
      }),
      [`GET catalog?shared=play&id=${encodeURIComponent(id)}`]: json("f".repeat(47) + "+"),
    });
    await loadCatalog();
    const resolved = await resolvePlayable({ ID: id, Title: "Song", Artist: "Band", Album: "" });
    expect(resolved.stream).toBe(`http://127.0.0.1:47681/media/tracks/${id}/audio?ticket=${"f".repeat(47)}%2B`);
    expect(resolved.Shared).toBe(true);
    expect(sent.filter((r) => r.url.includes("shared=list"))).toHaveLength(1);
  });

  it("waits for the shared list of an account with access before it decides", async () => {
    state.token = "t".repeat(48);
    state.shared = true;
    fakeServer({
      "GET catalog?shared=list": json({ owner: true, tracks: [{ ID: id, Title: "Song", Artist: "Band" }] }),
      [`GET catalog?shared=play&id=${encodeURIComponent(id)}`]: plain("Нет доступа", 403),
    });
    await expect(resolvePlayable({ ID: id, Title: "", Artist: "", Album: "" })).rejects.toThrow("Нет доступа");
  });

  it("completes a catalogue entry like a recording", async () => {
    fakeServer({ "GET catalog": json([{ ID: id, Title: "Song", Artist: "Band", Cover: true }]) });
    await loadCatalog();
    const resolved = await resolvePlayable({ ID: id, Title: "Song", Artist: "Band", Album: "" });
    expect([resolved.stream, resolved.art]).toEqual([
      `http://127.0.0.1:47681/media/tracks/${id}/audio`,
      `http://127.0.0.1:47681/media/tracks/${id}/cover`,
    ]);
    const unknown = await resolvePlayable({ ID: "vl:" + "9".repeat(24), Title: "", Artist: "", Album: "" });
    expect(unknown.stream).toBe(`http://127.0.0.1:47681/media/tracks/vl:${"9".repeat(24)}/audio`);
  });

  it.each([
    [
      json([
        {
          ID: "wc:77",
          Title: "Band - Song",
          Artist: "Wikimedia Commons",
          Album: "Wikimedia Commons",
          stream: "https://upload.test/a.ogg",
        },
      ]),
      "https://upload.test/a.ogg",
    ],
    [json([]), undefined],
    [json(null), undefined],
  ])("looks a Commons track up by its page id (%#)", async (answer, stream) => {
    const { sent } = fakeServer({ "GET commons?id=77": answer });
    expect((await resolvePlayable({ ID: "wc:77", Title: "Song", Artist: "Band", Album: "" })).stream).toBe(stream);
    expect(sent).toHaveLength(1);
    // A Commons track that already carries a stream is not looked up again.
    await resolvePlayable({ ID: "wc:77", Title: "", Artist: "", Album: "", stream: "https://upload.test/b.ogg" });
    expect(sent).toHaveLength(1);
  });
});
