import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { glyphClasses } from "./glyph_raster";

describe("the rows' icon bitmaps", () => {
  it("are drawn for exactly the icons rows.css draws", () => {
    const css = readFileSync(join(__dirname, "..", "styles", "rows.css"), "utf8");
    const drawn = [...css.matchAll(/^\.glyph((?:\.[a-z]+)+)\s*\{\s*--glyph:/gm)].map((m) =>
      m[1].slice(1).replaceAll(".", " "),
    );
    expect([...drawn].sort()).toEqual([...glyphClasses].sort());
  });
});
