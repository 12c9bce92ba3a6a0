import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { isFullTrack, mergeOrder, settingsOrder, sourceOfPlatform, sources, type SourceId } from "./sources";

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
    const codes = made.flatMap((text) => [...text.matchAll(/\bcode\(\)\s*const\s*override\s*\{\s*return\s*"([^"]*)"/g)].map((m) => m[1]));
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
    const mismatched = (Object.keys(sources) as SourceId[]).filter((id) => sources[id].code !== undefined && sources[id].code !== id);
    expect(mismatched).toEqual([]);
  });

  it("keeps each stored platform place naming the same source", () => {
    expect(settingsOrder).toEqual(["all", "dz", "yt", "ytm", "sc", "am", "sp", "ym", "vk", "bc", "ia", "wc", "vl", "local"]);
    expect([-1, 1.5, 14, "1", null].map(sourceOfPlatform)).toEqual(["all", "all", "all", "all", "all"]);
  });

  it("merges the device and the server catalogue first, then the others in turns", () => {
    expect(mergeOrder).toEqual(["local", "vl", "dz", "ym", "am", "yt", "ytm", "wc", "ia", "sc", "sp"]);
    expect(mergeOrder.map((id) => sources[id].merge)).toEqual(["whole", "whole", ...Array(9).fill("turns")]);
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
