import { describe, expect, it } from "vitest";
import {
  cropOverflow,
  defaultProfile,
  draggedFrame,
  localMediaID,
  normaliseUsername,
  profileOf,
  usernameStateBefore,
  usernameStateOf,
  videoFits,
} from "./profile_card";

const name = "0123456789abcdef".repeat(4) + ".webm";

describe("cards from outside", () => {
  it("count a card without an accent as no card", () => {
    for (const raw of [null, undefined, "x", [], {}, { Accent: "" }, { Accent: 7, Display: "x" }])
      expect(profileOf(raw)).toBeNull();
  });

  it("take each default for a missing or unusable field", () => {
    const card = profileOf({
      Accent: "red;background:url(https://x)",
      Background: "#12345",
      Display: 42,
      Size: 400,
      Shade: -3,
      Radius: "9",
      Align: 1.6,
      Visible: "yes",
      Avatar: { ID: "../../etc/passwd", X: 500, Y: -1, Zoom: 9 },
      Header: { ID: name, X: 12.5, Y: 80, Zoom: 2 },
      Artwork: "none",
    });
    expect(card).toEqual({
      ...defaultProfile(),
      Size: 160,
      Shade: 0,
      Align: 2,
      Avatar: { ID: "", X: 100, Y: 0, Zoom: 4 },
      Header: { ID: name, X: 12.5, Y: 80, Zoom: 2 },
    });
  });

  it("keep a sound card as it is", () => {
    const sound = { ...defaultProfile(), Accent: "#A0B1C2", Display: "Дэйв", Bio: "a\nb", Shape: 2, Visible: true };
    expect(profileOf(sound)).toEqual(sound);
  });
});

describe("cropping", () => {
  it.each([
    // crop W x H, medium aspect, zoom -> overflow
    [200, 100, 2, 1, 0, 0],
    [200, 100, 4, 1, 200, 0],
    [200, 100, 1, 1, 0, 100],
    [100, 100, 1, 2, 100, 100],
  ])("a %i x %i crop of a medium of aspect %f at zoom %f overflows by %f and %f", (w, h, r, z, x, y) => {
    expect(cropOverflow(w, h, r, z)).toEqual({ x, y });
  });

  it("moves against the pointer, clamped, and only along an axis that overflows", () => {
    const start = { ID: name, X: 50, Y: 50, Zoom: 1 };
    expect(draggedFrame(start, 20, 20, { x: 200, y: 0 })).toEqual({ ...start, X: 40, Y: 50 });
    expect(draggedFrame(start, -300, 0, { x: 200, y: 0 })).toEqual({ ...start, X: 100 });
    expect(draggedFrame(start, 300, -300, { x: 200, y: 100 })).toEqual({ ...start, X: 0, Y: 100 });
    expect(draggedFrame(start, 40, 40, { x: 0.1, y: 0.05 })).toEqual(start);
    expect(draggedFrame(start, 40, 40, { x: 0, y: 0 })).toEqual(start);
  });
});

describe("user names", () => {
  it.each([
    ["@Name ", "name"],
    ["  Name", "name"],
    ["@@x.y", "@x.y"],
    [" @name", "@name"],
  ])("%j is checked as %j", (field, normalised) => {
    expect(normaliseUsername(field)).toBe(normalised);
  });

  it.each([
    ["@alice", "same"],
    ["ALICE ", "same"],
    ["al", "invalid"],
    ["ali ce", "invalid"],
    ["алиса", "invalid"],
    ["a".repeat(31), "invalid"],
    ["alice.b", "checking"],
  ])("%j is %s before the server is asked", (field, stateName) => {
    expect(usernameStateBefore(field, "alice")).toBe(stateName);
  });

  it.each([
    [{ available: true, same: true }, "same"],
    [{ available: true }, "free"],
    [{ available: false, reason: "reserved" }, "reserved"],
    [{ available: false, reason: "invalid" }, "invalid"],
    [{ available: false, reason: "taken" }, "taken"],
    [{ available: false, reason: "else" }, "taken"],
    [null, "taken"],
  ])("the answer %j means %s", (answer, stateName) => {
    expect(usernameStateOf(answer)).toBe(stateName);
  });
});

describe("picked media", () => {
  it.each([
    [59.9, 64, 36, true],
    [60, 64, 36, true],
    [60.01, 64, 36, false],
    [61, 64, 36, false],
    [Infinity, 64, 36, false],
    [10, 0, 0, false],
  ])("a video of %f s, %i x %i fits: %s", (duration, width, height, fits) => {
    expect(videoFits(duration, width, height)).toBe(fits);
  });

  it("get a local ID by their subtype", () => {
    const uuid = "123e4567-e89b-42d3-a456-426614174000";
    expect(localMediaID("video/webm", uuid)).toBe(`local:${uuid}.webm`);
    expect(localMediaID("image/jpeg", uuid)).toBe(`local:${uuid}.jpeg`);
    expect(profileOf({ Accent: "#ffffff", Avatar: { ID: localMediaID("image/png", uuid) } })?.Avatar.ID).toBe(
      `local:${uuid}.png`,
    );
  });
});
