import { readFileSync } from "node:fs";
import { join } from "node:path";
import { beforeEach, describe, expect, it } from "vitest";
import { resetPage } from "../../test_support";
import { parseStoredObject, pref, prefsStorageKey, proxyMode, setPref, trackOffset, type PrefKey } from "./prefs";
import { sourceOfPlatform, sources } from "./sources";
import { state } from "./ui_state";

// A record as an earlier build wrote it: the file is never regenerated, so a
// change of the stored form shows here.
const stored = readFileSync(join(__dirname, "fixtures", "prefs_record.json"), "utf8");

beforeEach(() => {
  resetPage();
  state.storageID = "guest";
  const parsed = parseStoredObject(stored);
  expect(parsed.damaged).toBe(false);
  state.prefs = parsed.value;
});

describe("a stored preferences record", () => {
  it.each<[PrefKey, unknown]>([
    ["lang", 0],
    ["platform", 4],
    ["theme", 1],
    ["palette", 3],
    ["glass", 61],
    ["font", "Стандартный"],
    ["nav", 0],
    ["eq", [2, -1.5, 0, 3, -4]],
    ["preset", { theme: 1, palette: 3, radius: 0 }],
    ["proxyURL", "socks5://127.0.0.1:1080"],
    ["history", ["Lumen Harbor", "тихая гавань"]],
    ["cacheIndex", { "ia:night-ferries": 1700000000000, "wc:File:Tidal.ogg": 1700000000500 }],
    ["volume", 0.35],
    ["speed", 1.25],
    ["started", true],
    [
      "lastQueue",
      [{ ID: "ia:night-ferries", Title: "Night Ferries", Artist: "Midnight Ferries", Album: "Night Ferries" }],
    ],
    ["tray", true],
    ["size", 2],
  ])("reads %s as written", (key, expected) => {
    expect(pref(key)).toEqual(expected);
  });

  it("keeps the source, the proxy mode, the picture and the track offset", () => {
    expect(sources[sourceOfPlatform(pref("platform"))].name).toBe("SoundCloud");
    expect(proxyMode(true)).toBe(3);
    expect(pref("cover")).toMatch(/^data:image\/png;base64,(iVBORw0KGgo){460}$/);
    expect(trackOffset("sc:42")).toBe(-0.5);
  });

  it("is written back byte for byte", () => {
    setPref("volume", 0.35);
    expect(localStorage.getItem(prefsStorageKey("guest"))).toBe(stored);
    setPref("platform", 4);
    expect(localStorage.getItem(prefsStorageKey("guest"))).toBe(stored);
  });

  it("gains a new key at its end and nothing else", () => {
    setPref("autoHide", true);
    expect(localStorage.getItem(prefsStorageKey("guest"))).toBe(stored.slice(0, -1) + ',"autoHide":true}');
  });
});
