import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import {
  isFullTrack,
  mergeOrder,
  settingsOrder,
  serviceSearchPage,
  sourceOf,
  sourceOfPlatform,
  sources,
  type SourceId,
} from "./sources";

const catalogue = join(__dirname, "../../../../desktop/src/catalog");

function filesUnder(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? filesUnder(path) : /\.cpp$/.test(name) ? [path] : [];
  });
}

// The catalogue's table of sources in its order, each entry read as the code
// its source answers to in the file that makes it.
function catalogueCodes(): string[] {
  const table = /catalog_sources\(\)\s*\{[^{]*\{([^}]*)\}/.exec(readFileSync(join(catalogue, "sources.cpp"), "utf8"));
  if (!table) throw new Error("no table of sources in sources.cpp");
  const files = filesUnder(catalogue).map((path) => readFileSync(path, "utf8"));
  return [...table[1].matchAll(/&(?:\w+::)*(\w+)\(\)/g)].map(([, maker]) => {
    const made = files.filter((text) => new RegExp(`\\b${maker}\\(\\)\\s*\\{`).test(text));
    const codes = made.flatMap((text) =>
      [...text.matchAll(/\bcode\(\)\s*const\s*override\s*\{\s*return\s*"([^"]*)"/g)].map((m) => m[1]),
    );
    if (codes.length !== 1) throw new Error(`${maker}: ${codes.length} codes found where one was expected`);
    return codes[0];
  });
}

describe("the source table", () => {
  it("agrees with the catalogue's: the same codes in the same merge order", () => {
    const asked = mergeOrder.flatMap((id) => sources[id].code ?? []);
    expect(asked).toEqual(catalogueCodes());
  });

  it("gives every source with a catalogue code its own id, the prefix of its hits", () => {
    const mismatched = (Object.keys(sources) as SourceId[]).filter(
      (id) => sources[id].code !== undefined && sources[id].code !== id,
    );
    expect(mismatched).toEqual([]);
  });

  // A new source takes the next free place; the stored places before it keep their sources.
  it("keeps each stored platform place naming the same source", () => {
    expect(settingsOrder.map((id) => sources[id].place)).toEqual(settingsOrder.map((_, place) => place));
    expect(settingsOrder.slice(0, 14)).toEqual([
      "all",
      "dz",
      "yt",
      "ytm",
      "sc",
      "am",
      "sp",
      "ym",
      "vk",
      "bc",
      "ia",
      "wc",
      "vl",
      "local",
    ]);
    expect([-1, 1.5, settingsOrder.length, "1", null].map(sourceOfPlatform)).toEqual([
      "all",
      "all",
      "all",
      "all",
      "all",
    ]);
  });

  it("merges the device and the server catalogue first, then the others in turns", () => {
    expect(mergeOrder.slice(0, 2)).toEqual(["local", "vl"]);
    expect(mergeOrder.slice(2).map((id) => sources[id].merge)).toEqual(mergeOrder.slice(2).map(() => "turns"));
    expect(mergeOrder.filter((id) => sources[id].code === undefined)).toEqual(["local", "vl", "wc"]);
  });

  it.each([
    ["wc:File:x.ogg", true],
    ["vl:1", true],
    ["local:a", true],
    ["ia:item", true],
    ["dz:1", false],
    ["all:1", false],
    ["local", false],
    ["ia", false],
  ])("%s is a full track: %s", (id, full) => {
    expect(isFullTrack({ ID: id })).toBe(full);
  });
});

describe("the source of a track", () => {
  it.each([
    ["dz:1", "dz"],
    ["vl:" + "0".repeat(24), "vl"],
    ["local:abc", "local"],
    ["ytm:abcdefghijk", "ytm"],
    ["ref:3", "all"],
    ["au:1", "all"],
    ["jm:1", "all"],
    ["zz:1", "all"],
    ["plain", "all"],
  ])("sourceOf %j is %s", (id, source) => {
    expect(sourceOf({ ID: id })).toBe(source);
  });
});

describe("serviceSearchPage", () => {
  it.each<[SourceId, string | undefined]>([
    ["dz", "https://www.deezer.com/search/a%20b%26c"],
    ["sc", "https://soundcloud.com/search/sounds?q=a%20b%26c"],
    ["sp", "https://open.spotify.com/search/a%20b%26c"],
    ["ym", "https://music.yandex.ru/search?text=a%20b%26c"],
    ["vk", "https://vk.com/audio?q=a%20b%26c"],
    ["yt", "https://www.youtube.com/results?search_query=a%20b%26c"],
    ["am", "https://music.apple.com/us/search?term=a%20b%26c"],
    ["ytm", "https://music.youtube.com/search?q=a%20b%26c"],
    ["ia", "https://archive.org/search?query=a%20b%26c"],
    ["bc", "https://bandcamp.com/search?q=a%20b%26c"],
    ["local", undefined],
    ["vl", undefined],
    ["wc", undefined],
    ["all", undefined],
  ])("source %s searches at %s", (source, page) => {
    expect(serviceSearchPage("a b&c", source)).toBe(page);
  });
});
