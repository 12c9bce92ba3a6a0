import { beforeEach, describe, expect, it } from "vitest";
import { fakeServer, json, resetPage } from "../test_support";
import { codecBadgeText } from "./codec";
import { catalogSearch, rememberQuery, searchDirectSources } from "./search";
import type { PlayableTrack } from "./types";
import { emptyLibrary, state } from "./ui_state";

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
    expect(await catalogSearch("tidal lines", 0)).toEqual([{ ID: "dz:1", Title: "Tidal Lines", Artist: "Lumen Harbor", Album: "", duration: 181 }]);
    expect(sent[0].url).toBe("http://127.0.0.1:47682/dev/search?q=tidal+lines&src=dz");
  });

  it.each([
    [{ status: 502, body: "" }, "Deezer недоступен"],
    [json({ not: "a list" }), []],
    [{ status: 200, body: "<html>" }, []],
  ])("answers a failed or odd search (%#)", async (answer, outcome) => {
    fakeServer({ [catalogueSearch("dz")]: answer });
    if (typeof outcome === "string") await expect(catalogSearch("tidal lines", 0)).rejects.toThrow(outcome);
    else expect(await catalogSearch("tidal lines", 0)).toEqual(outcome);
  });

  it("asks nothing for sources without a search", async () => {
    const { sent } = fakeServer({});
    expect([await catalogSearch("x", 4), await catalogSearch("x", 13), await catalogSearch("x", 9)]).toEqual([[], [], []]);
    expect(sent).toEqual([]);
  });
});

describe("searchDirectSources", () => {
  it("finds every word of the query in the catalogues and on the device", async () => {
    fakeServer({ "GET catalog": json([{ ID: "vl:1", Title: "Tidal Lines", Artist: "Lumen Harbor" }, { ID: "vl:2", Title: "Tone Two", Artist: "Second Band" }]) });
    state.lib = { ...emptyLibrary(), Tracks: [{ ID: "local:a", Title: "Lines", Artist: "Harbor  Lumen", Album: "Tidal" }, { ID: "dz:1", Title: "Tidal Lines", Artist: "Lumen Harbor", Album: "" }] };
    state.cached = { "local:a": 5, "dz:1": 5 };
    expect((await searchDirectSources("  LUMEN tidal ", 7)).map((t) => t.ID)).toEqual(["vl:1"]);
    expect((await searchDirectSources("lumen tidal", 6)).map((t) => t.ID)).toEqual(["local:a"]);
  });

  it("reports Commons as unavailable when the server's lookup failed", async () => {
    fakeServer({ "GET commons?q=bach%20fugue": [json(null), json([{ ID: "wc:1", Title: "Fugue", Artist: "Bach", Album: "Wikimedia Commons", stream: "https://u/x.ogg" }])] });
    await expect(searchDirectSources("bach fugue", 8)).rejects.toThrow("Wikimedia Commons недоступен");
    expect(await searchDirectSources("bach fugue", 8)).toHaveLength(1);
  });
});

describe("rememberQuery", () => {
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
    [{ ID: vl, Title: "", Artist: "", Album: "", Format: "FLAC", SampleRate: 44100, Bits: 16 }, "FLAC · 16 бит · 44.1 кГц", true],
    [{ ID: vl, Title: "", Artist: "", Album: "", Format: "FLAC", SampleRate: 48000 }, "FLAC · 48 кГц", true],
    [{ ID: vl, Title: "", Artist: "", Album: "", Format: "MP3", SampleRate: 0, Bits: 0, Shared: true }, "MP3 · 128 кбит/с", false],
    [{ ID: "local:x", Title: "", Artist: "", Album: "", Format: "MPEG", SampleRate: 44100, Bits: 16 }, "MPEG · 44.1 кГц", false],
    [{ ID: "local:y", Title: "", Artist: "", Album: "", Format: "MP3" }, "MP3", false],
    [{ ID: vl, Title: "", Artist: "", Album: "" }, undefined, false],
    [{ ID: "dz:1", Title: "", Artist: "", Album: "", Format: "FLAC" }, undefined, false],
  ])("%j reads %s", (track, detail, lossless) => {
    const text = codecBadgeText(track);
    expect(text?.detail).toBe(detail);
    if (text) expect([text.format, text.lossless]).toEqual([track.Format, lossless]);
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
