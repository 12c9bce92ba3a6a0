import { beforeEach, describe, expect, it } from "vitest";
import { resetPage } from "../../test_support";
import { overlayArgs, overlayRequest } from "./overlay";
import { state } from "../core/ui_state";

beforeEach(resetPage);

describe("the overlay command", () => {
  it.each([
    [{}, false, false],
    [{ overlay: 2 }, false, true],
    [{ overlay: 2 }, true, true],
    [{ overlay: 3, autoOverlay: true }, false, false],
    [{ overlay: 3, autoOverlay: true }, true, true],
    [{ overlay: 0, autoOverlay: true }, true, false],
  ])("with prefs %j and the page hidden %s is shown %s", (prefs, hidden, shown) => {
    state.prefs = prefs;
    expect(overlayRequest(hidden).enabled).toBe(shown);
  });

  const area = { availWidth: 1920, availHeight: 1040 };
  it.each([
    [{}, { enabled: false, width: 340, height: 58, position: 2 }],
    [
      { overlay: 1, width: 580, scale: 140, position: 4 },
      { enabled: true, width: 1888, height: 985, position: 4 },
    ],
    [
      { overlay: 2, scale: 140 },
      { enabled: true, width: 476, height: 81.2, position: 2 },
    ],
    [
      { overlay: 3, width: 260, height: 50, scale: 60 },
      { enabled: true, width: 260, height: 50, position: 2 },
    ],
    [
      { overlay: 3, width: 400, height: 140, scale: 75, position: 8 },
      { enabled: true, width: 300, height: 105, position: 8 },
    ],
  ])("for prefs %j sends %j", (prefs, args) => {
    state.prefs = prefs;
    expect(overlayArgs(overlayRequest(false), area)).toEqual(args);
  });
});
