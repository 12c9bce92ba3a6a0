import { beforeEach, describe, expect, it, vi } from "vitest";
import { resetPage } from "../../test_support";
import { maxImageBytes, noRoom, storeImageSlot, tooLarge, wrongType } from "./images";
import { state } from "../core/ui_state";

beforeEach(() => {
  resetPage();
  state.storageID = "Гость";
});

const picture = (bytes: number, type = "image/png") => new File([new Uint8Array(bytes)], "p", { type });
const stored = () => JSON.parse(localStorage.getItem("settings:Гость") ?? "{}");

describe("image slots", () => {
  it.each([
    [maxImageBytes, "image/png", "Сохранено", true],
    [maxImageBytes + 1, "image/png", tooLarge, false],
    [10, "image/gif", "Сохранено", true],
    [10, "image/svg+xml", wrongType, false],
    [10, "text/plain", wrongType, false],
    [maxImageBytes + 1, "image/bmp", wrongType, false],
  ])("%i bytes of %s: %s", async (bytes, type, message, taken) => {
    state.prefs = { bg: "https://example.com/old.jpg" };
    await storeImageSlot("bg", picture(bytes, type));
    expect(state.message).toBe(message);
    const value = state.prefs.bg as string;
    if (taken) {
      expect(value.startsWith(`data:${type};base64,`)).toBe(true);
      expect(stored().bg).toBe(value);
    } else {
      expect(value).toBe("https://example.com/old.jpg");
      expect(localStorage.getItem("settings:Гость")).toBeNull();
    }
  });

  const dataPicture = (chars: number) => "data:image/png;base64," + "A".repeat(chars);
  it.each([
    ["a long history in Latin", "Сохранено", { history: ["a".repeat(900_000)] }],
    // Outside ASCII a character takes two bytes in one engine's count.
    ["a long history in Cyrillic", noRoom, { history: ["ж".repeat(900_000)] }],
    [
      "three other pictures",
      noRoom,
      { bg: dataPicture(750_000), cover: dataPicture(750_000), cursor: dataPicture(750_000) },
    ],
  ])("with %s in the record, a 1.5 MB picture: %s", async (_, message, prefs) => {
    state.prefs = { ...prefs, knob: "data:image/png;base64,AA" };
    await storeImageSlot("knob", picture(maxImageBytes));
    expect(state.message).toBe(message);
    if (message === noRoom) expect(state.prefs.knob).toBe("data:image/png;base64,AA");
  });

  it("reports a full store and keeps every other pref", async () => {
    state.prefs = { volume: 0.4, cover: "data:image/png;base64,AA" };
    vi.stubGlobal("localStorage", {
      getItem: () => null,
      setItem: () => {
        throw new DOMException("quota", "QuotaExceededError");
      },
    });
    await storeImageSlot("cover", picture(100));
    expect(state.message).toBe(noRoom);
    expect(state.prefs).toEqual({ volume: 0.4, cover: "data:image/png;base64,AA" });
  });
});
