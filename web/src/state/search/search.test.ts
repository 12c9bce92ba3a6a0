import { beforeEach, describe, expect, it, vi } from "vitest";
import { fakeServer, json, resetPage } from "../../test_support";
import { codecBadgeText } from "../library/codec";
import { catalogSearch, mergeResults, rememberQuery, searchDirectSources, searchSources } from "./search";
import type { SourceId } from "../core/sources";
import type { PlayableTrack } from "../core/types";
import { emptyLibrary, state } from "../core/ui_state";

beforeEach(resetPage);

const catalogueSearch = (src: string, q = "tidal lines") => `GET dev/search?q=${q.replace(/ /g, "+")}&src=${src}`;

describe("catalogSearch", () => {
  it("keeps the asked source's hits that have a title and a performer", async () => {
    const { sent } = fakeServer({
      [catalogueSearch("dz")]: json([
        { ID: "dz:1", Title: "Tidal Lines", Artist: "Lumen Harbor", Album: null, duration: 181, art: null, link: 5 },
        { ID: "dz:2", Title: "", Artist: "X" },
        { ID: "dz:3", Title: "T", Artist: null },
        { ID: "am:4", Title: "T", Artist: "A" },
        null,
        "dz:5",
        { Title: "no id", Artist: "A" },
      ]),
    });
    expect(await catalogSearch("tidal lines", "dz")).toEqual([
      { ID: "dz:1", Title: "Tidal Lines", Artist: "Lumen Harbor", Album: "", duration: 181 },
    ]);
    expect(sent[0].url).toBe("http://127.0.0.1:47682/dev/search?q=tidal+lines&src=dz");
  });

  it.each([
    [{ status: 502, body: "" }, "Deezer недоступен"],
    [json({ not: "a list" }), []],
    [{ status: 200, body: "<html>" }, []],
  ])("answers a failed or odd search (%#)", async (answer, outcome) => {
    fakeServer({ [catalogueSearch("dz")]: answer });
    if (typeof outcome === "string") await expect(catalogSearch("tidal lines", "dz")).rejects.toThrow(outcome);
    else expect(await catalogSearch("tidal lines", "dz")).toEqual(outcome);
  });

  it("asks nothing for sources without a search", async () => {
    const { sent } = fakeServer({});
    expect([await catalogSearch("x", "vk"), await catalogSearch("x", "bc"), await catalogSearch("x", "all")]).toEqual([
      [],
      [],
      [],
    ]);
    expect(sent).toEqual([]);
  });
});

describe("searchDirectSources", () => {
  it("finds every word of the query in the catalogues and on the device", async () => {
    fakeServer({
      "GET catalog": json([
        { ID: "vl:1", Title: "Tidal Lines", Artist: "Lumen Harbor" },
        { ID: "vl:2", Title: "Tone Two", Artist: "Second Band" },
      ]),
    });
    state.lib = {
      ...emptyLibrary(),
      Tracks: [
        { ID: "local:a", Title: "Lines", Artist: "Harbor  Lumen", Album: "Tidal" },
        { ID: "dz:1", Title: "Tidal Lines", Artist: "Lumen Harbor", Album: "" },
      ],
    };
    state.cached = { "local:a": 5, "dz:1": 5 };
    expect((await searchDirectSources("  LUMEN tidal ", "vl")).map((t) => t.ID)).toEqual(["vl:1"]);
    expect((await searchDirectSources("lumen tidal", "local")).map((t) => t.ID)).toEqual(["local:a"]);
  });

  it("reports Commons as unavailable when the server's lookup failed", async () => {
    fakeServer({
      "GET commons?q=bach%20fugue": [
        json(null),
        json([{ ID: "wc:1", Title: "Fugue", Artist: "Bach", Album: "Wikimedia Commons", stream: "https://u/x.ogg" }]),
      ],
    });
    await expect(searchDirectSources("bach fugue", "wc")).rejects.toThrow("Wikimedia Commons недоступен");
    expect(await searchDirectSources("bach fugue", "wc")).toHaveLength(1);
  });
});

describe("rememberQuery", () => {
  it("changes the history even when the store refuses the write, with one toast", () => {
    state.storageID = "Гость";
    state.history = ["old"];
    state.query = "new";
    const refuse = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    });
    expect(() => rememberQuery()).not.toThrow();
    refuse.mockRestore();
    expect(state.history).toEqual(["new", "old"]);
    expect(state.message).toBe("The quota has been exceeded.");
    expect(localStorage.getItem("settings:Гость")).toBeNull();
  });

  it("keeps ten distinct queries, newest first", () => {
    state.storageID = "Гость";
    state.history = Array.from({ length: 10 }, (_, i) => "q" + i);
    state.query = "q5";
    rememberQuery();
    state.query = "new";
    rememberQuery();
    state.query = "   ";
    rememberQuery();
    expect(state.history).toEqual(["new", "q5", "q0", "q1", "q2", "q3", "q4", "q6", "q7", "q8"]);
  });
});

describe("codecBadgeText", () => {
  const vl = "vl:" + "a".repeat(24);
  it.each<[PlayableTrack, string | undefined, boolean]>([
    [
      { ID: vl, Title: "", Artist: "", Album: "", Format: "FLAC", SampleRate: 44100, Bits: 16 },
      "FLAC · 16 бит · 44.1 кГц",
      true,
    ],
    [{ ID: vl, Title: "", Artist: "", Album: "", Format: "FLAC", SampleRate: 48000 }, "FLAC · 48 кГц", true],
    [
      { ID: vl, Title: "", Artist: "", Album: "", Format: "MP3", SampleRate: 0, Bits: 0, Shared: true },
      "MP3 · 128 кбит/с",
      false,
    ],
    [
      { ID: "local:x", Title: "", Artist: "", Album: "", Format: "MPEG", SampleRate: 44100, Bits: 16 },
      "MPEG · 44.1 кГц",
      false,
    ],
    [{ ID: "local:y", Title: "", Artist: "", Album: "", Format: "MP3" }, "MP3", false],
    [{ ID: vl, Title: "", Artist: "", Album: "" }, undefined, false],
    [{ ID: "dz:1", Title: "", Artist: "", Album: "", Format: "FLAC" }, undefined, false],
  ])("%j reads %s", (track, detail, lossless) => {
    const text = codecBadgeText(track);
    expect(text?.detail).toBe(detail);
    if (text) expect([text.format, text.lossless]).toEqual([track.Format, lossless]);
  });

  it.each(["{bad", '{"Format":5}', "null", '"FLAC"'])("shows nothing for the stored record %s", (stored) => {
    localStorage.setItem("codec:" + vl, stored);
    expect(codecBadgeText({ ID: vl, Title: "", Artist: "", Album: "" })).toBeUndefined();
  });

  it("falls back to the shared list's entry, then to the stored record", () => {
    localStorage.setItem("codec:" + vl, JSON.stringify({ Format: "FLAC", SampleRate: 96000, Bits: 24 }));
    expect(codecBadgeText({ ID: vl, Title: "", Artist: "", Album: "" })?.detail).toBe("FLAC · 24 бит · 96 кГц");
    state.sharedTracks = [{ ID: vl, Title: "", Artist: "", Album: "", Shared: true, Format: "MP3" }];
    expect(codecBadgeText({ ID: vl, Title: "", Artist: "", Album: "" })?.detail).toBe("MP3 · 128 кбит/с");
    state.prefs = { lang: 0 };
    expect(codecBadgeText({ ID: vl, Title: "", Artist: "", Album: "" })?.detail).toBe("MP3 · 128 kbps");
  });
});

const hit = (ID: string, Title = "T" + ID, Artist = "A"): PlayableTrack => ({ ID, Title, Artist, Album: "" });

describe("mergeResults", () => {
  it("puts the device and the catalogues first, then one hit of each service per pass, each ID once", () => {
    const lists = new Map<SourceId, PlayableTrack[]>([
      ["sp", [hit("sp:1")]],
      ["dz", [hit("dz:1"), hit("dz:2"), hit("local:a"), hit("dz:3")]],
      ["local", [hit("local:a"), hit("local:b")]],
      ["ym", [hit("ym:1")]],
      ["am", [hit("am:1"), hit("am:2")]],
      ["wc", [hit("wc:1")]],
      ["vl", [hit("vl:1"), hit("local:b")]],
      ["ia", []],
      ["sc", [hit("sc:1"), hit("dz:1")]],
    ]);
    expect(mergeResults(lists).map((t) => t.ID)).toEqual([
      "local:a",
      "local:b",
      "vl:1",
      "dz:1",
      "ym:1",
      "am:1",
      "wc:1",
      "sc:1",
      "sp:1",
      "dz:2",
      "am:2",
      "dz:3",
    ]);
  });

  it("merges nothing into nothing", () => {
    expect(mergeResults(new Map())).toEqual([]);
  });
});

describe("searchSources", () => {
  const searchRoute = (src: string) => `GET dev/search?q=abc&src=${src}`;

  beforeEach(() => {
    vi.useFakeTimers();
    state.storageID = "Гость";
    state.prefs = {};
  });

  function allSources(answers: Record<string, unknown>) {
    const routes: Record<string, unknown> = { "GET catalog": json([]), "GET commons?q=abc": json([]) };
    for (const code of ["dz", "am", "ym", "ia", "yt", "ytm", "sp", "sc"])
      routes[searchRoute(code)] = answers[code] ?? json([]);
    return fakeServer(routes as Parameters<typeof fakeServer>[0]);
  }

  it("asks every source once after the typing pauses and merges as each answers", async () => {
    const { sent } = allSources({
      dz: json([hit("dz:1"), hit("dz:2")]),
      ym: json([hit("ym:1")]),
      am: json([hit("am:1")]),
      sc: { status: 502, body: "" },
      sp: { status: 502, body: "" },
    });
    searchSources("a");
    searchSources("ab");
    searchSources("abc");
    expect([state.search, state.busy, state.query]).toEqual([true, true, "abc"]);
    await vi.advanceTimersByTimeAsync(259);
    expect(sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await vi.waitFor(() => expect(state.busy).toBe(false));
    const asked = sent.filter((r) => r.url.includes("/search?")).map((r) => r.url.replace(/^.*\/search\?/, ""));
    expect(asked.sort()).toEqual(["am", "dz", "ia", "sc", "sp", "ym", "yt", "ytm"].map((c) => `q=abc&src=${c}`).sort());
    expect(state.results.map((t) => t.ID)).toEqual(["dz:1", "ym:1", "am:1", "dz:2"]);
    expect(state.searchError).toBe("");
  });

  it.each<[string, number | undefined, Record<string, unknown>, string]>([
    [
      "all sources with failures",
      undefined,
      { sc: { status: 502, body: "" } },
      "Нет результатов в доступных каталогах",
    ],
    ["all sources without failures", undefined, {}, ""],
    [
      "SoundCloud alone",
      4,
      { sc: { status: 502, body: "" } },
      "Каталог не подключён. Поиск доступен на сайте SoundCloud.",
    ],
    [
      "Spotify alone",
      6,
      { sp: { status: 502, body: "<html>502</html>" } },
      "Каталог не подключён. Поиск доступен на сайте Spotify.",
    ],
    ["Deezer alone", 1, { dz: { status: 502, body: "" } }, "Нет результатов в доступных каталогах"],
  ])("ends an empty search on %s with its text", async (_, place, answers, text) => {
    if (place !== undefined) state.prefs = { platform: place };
    allSources(answers);
    searchSources("abc");
    await vi.advanceTimersByTimeAsync(260);
    await vi.waitFor(() => expect(state.busy).toBe(false));
    expect([state.results, state.searchError]).toEqual([[], text]);
  });

  it.each<[string, string, number]>([
    ["blanks", "   ", 0],
    ["a web link", "HTTPS://www.deezer.com/track/1", 0],
    ["VK", "abc", 8],
    ["Bandcamp", "abc", 9],
  ])("starts no search for %s", async (_, query, place) => {
    const { sent } = fakeServer({});
    state.prefs = { platform: place };
    searchSources(query);
    expect([state.search, state.busy]).toEqual([true, false]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(sent).toEqual([]);
  });

  it("keeps a fixed source of the settings and asks the device at once", async () => {
    state.prefs = { platform: 13 };
    state.lib = { ...emptyLibrary(), Tracks: [{ ID: "local:a", Title: "abc", Artist: "X", Album: "" }] };
    state.cached = { "local:a": 1 };
    fakeServer({});
    searchSources("abc", "dz");
    expect(state.source).toBe("local");
    await vi.waitFor(() => expect(state.results.map((t) => t.ID)).toEqual(["local:a"]));
  });

  it("lets a superseded or closed search change nothing", async () => {
    let answer: (value: unknown) => void = () => {};
    fakeServer({
      [searchRoute("dz")]: () => new Promise((done) => (answer = done)) as never,
      "GET dev/search?q=other&src=dz": json([]),
    });
    state.prefs = { platform: 1 };
    searchSources("abc");
    await vi.advanceTimersByTimeAsync(260);
    searchSources("other");
    answer(json([hit("dz:1")]));
    await vi.advanceTimersByTimeAsync(260);
    await vi.waitFor(() => expect(state.busy).toBe(false));
    expect(state.results).toEqual([]);
    expect(state.query).toBe("other");
  });
});
