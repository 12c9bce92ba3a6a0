import { describe, expect, it } from "vitest";
import { fromCatalogTrack, fromCommons, fromShared, playableFrom } from "./records";

describe("outside records become tracks", () => {
  it.each([
    [
      fromCatalogTrack,
      { ID: "dz:1", Title: null, Artist: 5, duration: "3", art: 7, link: { x: 1 } },
      { ID: "dz:1", Title: "", Artist: "", Album: "" },
    ],
    [
      fromCatalogTrack,
      { ID: "dz:2", Title: "T", Artist: "A", Album: null, duration: 181, art: "https://a", link: "https://l" },
      { ID: "dz:2", Title: "T", Artist: "A", Album: "", duration: 181, art: "https://a", link: "https://l" },
    ],
    [
      fromShared,
      { ID: "vl:x", Format: "FLAC", SampleRate: 44100, Bits: 16, duration: 3 },
      {
        ID: "vl:x",
        Title: "",
        Artist: "",
        Album: "",
        Shared: true,
        Lyrics: false,
        Format: "FLAC",
        SampleRate: 44100,
        Bits: 16,
        duration: 3,
      },
    ],
    [
      fromCommons,
      { ID: "wc:5", Title: "T", stream: "https://u/x.ogg", art: "x" },
      { ID: "wc:5", Title: "T", Artist: "", Album: "", stream: "https://u/x.ogg" },
    ],
    [playableFrom, [1, 2], undefined],
    [playableFrom, { Title: "no id" }, undefined],
    [playableFrom, "vl:x", undefined],
  ])("%o of %j", (convert, value, expected) => {
    expect(convert(value)).toEqual(expected);
  });
});
