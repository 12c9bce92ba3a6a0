import { beforeEach, describe, expect, it, vi } from "vitest";
import { resetPage } from "../../test_support";
import {
  interfaceScale,
  nextSpeed,
  parseStoredObject,
  pref,
  PREFS,
  prefKeysOf,
  prefSections,
  proxyMode,
  setPref,
  type PrefKey,
} from "./prefs";
import { state, subscribeState } from "./ui_state";

beforeEach(resetPage);

describe("preferences table", () => {
  it("holds every section's keys and the internal ones", () => {
    const counts = Object.fromEntries(prefSections.map((s) => [s, prefKeysOf(s).length]));
    expect(counts).toEqual({
      Общее: 7,
      Вид: 17,
      Плеер: 16,
      "Мини плеер": 6,
      Оверлей: 8,
      Кастом: 5,
      Мастерская: 2,
      Интеграции: 8,
      Хранилище: 6,
      Прокси: 2,
      Приватность: 2,
    });
    expect(prefKeysOf("").sort()).toEqual(
      [
        "askedUsername",
        "cacheIndex",
        "guestProfile",
        "history",
        "lastQueue",
        "listens",
        "localWave",
        "showLyrics",
        "speed",
        "started",
        "volume",
      ].sort(),
    );
  });

  it.each<[PrefKey, unknown]>([
    ["lang", 1],
    ["platform", 0],
    ["economy", 2],
    ["autoUpdate", true],
    ["tray", true],
    ["palette", 1],
    ["glass", 84],
    ["font", "Стандартный"],
    ["size", 2],
    ["radius", 2],
    ["zoom", 2],
    ["nav", 2],
    ["align", 1],
    ["restore", 2],
    ["eq", [0, 0, 0, 0, 0]],
    ["mini", 1],
    ["fill", 2],
    ["position", 2],
    ["opacity", 90],
    ["scale", 100],
    ["width", 340],
    ["height", 58],
    ["limit", 1],
    ["onlineMeta", true],
    ["onlineLocal", false],
    ["cacheIndex", {}],
    ["history", []],
    ["volume", 0.7],
    ["speed", 1],
    ["preset", null],
  ])("an empty record reads %s as its default", (key, expected) => {
    expect(pref(key)).toEqual(expected);
  });

  it.each<[PrefKey, unknown, unknown]>([
    ["autoUpdate", false, false],
    ["autoUpdate", null, true],
    ["autoUpdate", 0, false],
    ["cache", "yes", true],
    ["lang", 0, 0],
    ["palette", 7, 1],
    ["palette", -1, 1],
    ["palette", 2.5, 1],
    ["palette", "2", 1],
    ["glass", 20, 35],
    ["glass", 1000, 100],
    ["glass", Number.NaN, 84],
    ["volume", "loud", 0.7],
    ["font", 5, "Стандартный"],
    ["bg", "", ""],
    ["eq", [6, 4, 0, 0, 1], [6, 4, 0, 0, 1]],
    ["eq", [6, 4, 0], [6, 4, 0, 0, 0]],
    ["eq", [6, "x", null, -3.5, 2, 9], [6, 0, 0, -3.5, 2]],
    ["eq", "flat", [0, 0, 0, 0, 0]],
    ["eq", [13, -20, 0, 0, 0], [12, -12, 0, 0, 0]],
    ["history", "abc", []],
    ["cacheIndex", { "vl:1": 10, "vl:2": "x" }, {}],
    ["lastQueue", [{ ID: "vl:1" }], [{ ID: "vl:1" }]],
    ["preset", { theme: 0, palette: 1, radius: 2 }, { theme: 0, palette: 1, radius: 2 }],
    ["preset", { theme: 9 }, null],
  ])("stored %s = %j reads as %j", (key, stored, expected) => {
    state.prefs = { [key]: stored };
    expect(pref(key)).toEqual(expected);
  });

  it("never hands out the shared default object", () => {
    const eq = pref("eq");
    eq[0] = 12;
    expect(pref("eq")).toEqual([0, 0, 0, 0, 0]);
  });
});

describe("setPref", () => {
  it("stores the whole record under the account's key, then adopts it and notifies", () => {
    state.storageID = "account-1";
    state.prefs = { history: ["a"] };
    const seen = vi.fn();
    subscribeState(seen);
    setPref("tray", false);
    expect(JSON.parse(localStorage.getItem("settings:account-1")!)).toEqual({ history: ["a"], tray: false });
    expect(state.prefs).toEqual({ history: ["a"], tray: false });
    expect(seen).toHaveBeenCalledTimes(1);
  });

  it("writes only the changed key on a fresh record", () => {
    state.storageID = "Гость";
    setPref("tray", false);
    expect(localStorage.getItem("settings:Гость")).toBe('{"tray":false}');
  });

  it("writes the text JSON.stringify writes, long pictures included, again after they change", () => {
    state.storageID = "Гость";
    const picture = (fill: string) => 'data:image/png;base64,"\\' + fill.repeat(5000) + "\u2028";
    const records: Record<string, unknown>[] = [
      {
        bg: picture("A"),
        history: ["ж", 'q"'],
        eq: [6, -4],
        preset: { theme: 0 },
        gone: undefined,
        n: Number.NaN,
        "offset:dz:1": 1.5,
      },
      { bg: picture("A"), cover: picture("A"), knob: "" },
      { bg: picture("B"), cover: picture("A") },
    ];
    for (const record of records) {
      state.prefs = record;
      setPref("tray", false);
      expect(localStorage.getItem("settings:Гость")).toBe(JSON.stringify({ ...record, tray: false }));
    }
  });

  it("leaves everything as it was when the storage refuses the write", () => {
    state.storageID = "Гость";
    state.prefs = { lang: 0 };
    const before = state.prefs;
    const seen = vi.fn();
    subscribeState(seen);
    vi.stubGlobal("localStorage", {
      getItem: () => null,
      setItem: () => {
        throw new DOMException("quota", "QuotaExceededError");
      },
    });
    expect(() => setPref("lang", 1)).toThrow("quota");
    expect(state.prefs).toBe(before);
    expect(seen).not.toHaveBeenCalled();
  });
});

describe("derived values", () => {
  it.each([
    [{}, false, 1],
    [{ zoom: 4, size: 0 }, false, 1],
    [{ zoom: 0, size: 4 }, false, 0.9],
    [{ fullScale: 3, zoom: 4 }, true, 1],
    [{ fullScale: 3, zoom: 4 }, false, 1.25],
    [{ fullScale: 0, zoom: 1 }, true, 0.9],
  ])("scale of %j (maximised %s) is %s", (prefs, maximised, expected) => {
    state.prefs = prefs;
    expect(interfaceScale(maximised)).toBeCloseTo(expected);
  });

  it.each([
    [1, 1.25],
    [1.75, 2],
    [2, 0.75],
    [0.75, 1],
  ])("speed %s steps to %s", (from, to) => {
    expect(nextSpeed(from)).toBe(to);
  });

  it.each([
    [{}, true, 2],
    [{}, false, 1],
    [{ proxy: 2 }, false, 1],
    [{ proxy: 2 }, true, 2],
    [{ proxy: 0 }, true, 0],
    [{ proxy: 3 }, false, 3],
    [{ proxy: null }, false, 1],
    [{ proxy: 4 }, false, 4],
    [{ proxy: 9 }, false, 9],
    [{ proxy: -1 }, true, -1],
    [{ proxy: "2" }, true, NaN],
  ])("proxy mode of %j with streaming %s is %s, and the record stays", (prefs, streaming, mode) => {
    state.prefs = prefs;
    expect(proxyMode(streaming)).toBe(mode);
    expect(state.prefs).toEqual(prefs);
  });

  it("has a label for every option of every choice", () => {
    for (const [key, entry] of Object.entries(PREFS)) {
      if (entry.kind === "index") expect(entry.def, key).toBeLessThan(entry.labels.length);
    }
  });
});

describe("stored records", () => {
  it.each([
    [null, {}, false],
    ["", {}, false],
    ['{"lang":0}', { lang: 0 }, false],
    ["{not json", {}, true],
    ["[1,2]", {}, true],
    ["42", {}, true],
    ["null", {}, true],
  ])("%j parses to %j (damaged %s)", (text, value, damaged) => {
    expect(parseStoredObject(text)).toEqual({ value, damaged });
  });
});
