import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeServer, json, plain, resetPage } from "../../test_support";
import { pref, setPref } from "../core/prefs";
import { styleVariables } from "./style";
import type { Theme } from "../core/types";
import { state } from "../core/ui_state";
import { install, presetGains, tryOn, workshopEntries, type WorkshopEntry } from "./workshop";

const theme = (Name: string, Author: string, Palette: string, Downloads: number): Theme => ({
  Name,
  Author,
  Palette,
  Downloads,
});
const themes = [
  theme("Ночь #1", "bob", "Nord", 2),
  theme("Закат", "carol", "Crimson", 5),
  theme("Свет", "bob.k", "Neutral", 2),
  theme("Чужая", "eve", "Rainbow", 9),
];
const names = (list: WorkshopEntry[]) => list.map((e) => e.Name);

beforeEach(() => {
  resetPage();
  Object.assign(state, { name: "alice", storageID: "alice", token: "a".repeat(48) });
});
afterEach(() => vi.useRealTimers());

describe("the workshop's list", () => {
  it.each([
    [0, 0, "", ["Состояние", "Под трек", "Neutral", "AMOLED", "Crimson", "Nord", "Ночь #1", "Закат", "Свет"]],
    [0, 1, "", ["Свет", "Закат", "Ночь #1", "Nord", "Crimson", "AMOLED", "Neutral", "Под трек", "Состояние"]],
    [0, 2, "", ["Закат", "Ночь #1", "Свет", "Состояние", "Под трек", "Neutral", "AMOLED", "Crimson", "Nord"]],
    [1, 0, "", ["Под трек", "Neutral", "AMOLED", "Crimson", "Nord", "Ночь #1", "Закат", "Свет"]],
    [2, 0, "", ["Состояние"]],
    [3, 0, "", []],
    [0, 0, "#", ["Ночь #1"]],
    [0, 0, "BOB", ["Ночь #1", "Свет"]],
    [0, 0, "vellomar", ["Состояние", "Под трек", "Neutral", "AMOLED", "Crimson", "Nord"]],
    [0, 0, "закат carol", ["Закат"]],
  ])("filter %i, sort %i, search %j", (filter, sort, search, expected) => {
    expect(names(workshopEntries(themes, filter, sort, search))).toEqual(expected);
  });

  it("reads gains as the cards show them", () => {
    expect(presetGains([6, 4, 0, 0, 1])).toBe("+6 / +4 / 0 / 0 / +1 dB");
    expect(presetGains([-3, 1, 2, 0, -3])).toBe("-3 / +1 / +2 / 0 / -3 dB");
  });
});

describe("installing", () => {
  const [winter, , neutral] = workshopEntries([], 0, 0, "");
  const published = workshopEntries([theme("Закат", "carol", "Crimson", 5)], 1, 1, "")[0];

  it("writes the look; a built-in sends nothing, a published one counts every press", async () => {
    const { sent } = fakeServer({ "POST social": json({ themes: [] }) });
    await install(winter);
    expect([pref("palette"), pref("bg")]).toEqual([4, "/art/winter.png"]);
    await install(neutral);
    expect([pref("palette"), pref("bg")]).toEqual([1, ""]);
    expect(sent).toEqual([]);
    await install(published);
    await install(published);
    expect(sent.map((r) => r.body)).toEqual(
      Array(2).fill(JSON.stringify({ Kind: "install", Value: "Закат", Room: "carol" })),
    );
    expect(pref("palette")).toBe(3);
    expect(state.message).toBe("Установлено");
  });

  it("shows a refusal instead of success", async () => {
    fakeServer({ "POST social": plain("Сервис временно недоступен", 503) });
    await install(published);
    expect(state.message).toBe("Сервис временно недоступен");
  });
});

describe("trying on", () => {
  const crimson = workshopEntries([], 1, 0, "crimson")[0];
  const winter = workshopEntries([], 2, 0, "")[0];

  it("changes only the look, so writes meanwhile keep the stored palette and background", () => {
    vi.useFakeTimers();
    setPref("bg", "https://example.org/mine.png");
    tryOn(crimson);
    expect(styleVariables(false)["--bg"]).toBe("#180b10");
    expect(styleVariables(false)["--bgimg"]).toBe("none");
    setPref("volume", 0.3);
    vi.advanceTimersByTime(3000);
    const stored = JSON.parse(localStorage.getItem("settings:alice")!);
    expect([stored.palette, stored.bg, stored.volume]).toEqual([undefined, "https://example.org/mine.png", 0.3]);
    expect(styleVariables(false)["--bg"]).toBe("#090909");
    expect(styleVariables(false)["--bgimg"]).toBe('url("https://example.org/mine.png")');
  });

  it("ends when the first running timer fires, and an install meanwhile stays", () => {
    vi.useFakeTimers();
    tryOn(crimson);
    vi.advanceTimersByTime(1000);
    tryOn(winter);
    vi.advanceTimersByTime(1499);
    expect(styleVariables(false)["--bg"]).toBe("#161d26");
    vi.advanceTimersByTime(1);
    expect(styleVariables(false)["--bg"]).toBe("#090909");
    tryOn(winter);
    void install(winter);
    vi.advanceTimersByTime(2500);
    expect(styleVariables(false)["--bgimg"]).toBe('url("/art/winter.png")');
  });
});
