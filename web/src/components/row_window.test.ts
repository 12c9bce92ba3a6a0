import { describe, expect, it } from "vitest";
import { rowRange } from "./row_window";

describe("rowRange", () => {
  // Rows of 50 px; `top` is the list's top against its scrolling area's.
  it.each([
    ["a short list at the top, whole", 10, 0, 800, [0, 10]],
    ["a short list far below the view, still whole", 10, 5000, 800, [0, 10]],
    ["a long list at the top: the view, the spare rows, in steps", 10_000, 0, 800, [0, 32]],
    ["a long list below a header", 10_000, 300, 800, [0, 30]],
    ["a long list scrolled to its middle", 10_000, -250_000, 800, [4984, 5032]],
    ["a long list scrolled to its end", 10_000, -499_200, 800, [9968, 10_000]],
    ["an empty list", 0, 0, 800, [0, 0]],
  ])("%s", (_, count, top, height, [start, end]) => {
    const range = rowRange(count, top, height, 50);
    expect([range.start, range.end]).toEqual([start, end]);
    // Every row in view is rendered.
    const firstSeen = Math.max(0, Math.floor(-top / 50));
    const lastSeen = Math.min(count, Math.ceil((height - top) / 50));
    if (lastSeen > firstSeen) expect(range.start <= firstSeen && range.end >= lastSeen).toBe(true);
  });
});
