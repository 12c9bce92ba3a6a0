import { describe, expect, it } from "vitest";
import { DotRaster, parseRgb } from "./dot_raster";
import { Frost } from "./frost";

const green = [0xc3, 0xff, 0x80] as const;

// Sum of alpha (0-1) over the buffer.
function cover(raster: DotRaster): { total: number } {
  let total = 0;
  for (let i = 0; i < raster.width * raster.height; i += 1) {
    const a = raster.pixels[i * 4 + 3];
    if (a === 0) continue;
    total += a / 255;
  }
  return { total };
}

describe("DotRaster", () => {
  it("covers the dot's area at its opacity, in its colour", () => {
    for (const [radius, alpha] of [
      [1.55, 0.4],
      [4.8, 1],
      [3.15, 0.68],
    ]) {
      const raster = new DotRaster(40, 40);
      raster.dot(20.3, 19.7, radius, green, alpha);
      expect(cover(raster).total).toBeCloseTo(alpha * Math.PI * radius * radius, 0);
      const centre = (19 * 40 + 20) * 4;
      expect([...raster.pixels.slice(centre, centre + 4)]).toEqual([...green, Math.round(alpha * 255)]);
    }
  });

  it("clips dots at every edge without wrapping onto another row", () => {
    for (const [x, y] of [
      [-1, 5],
      [10.5, 2],
      [5, -2.5],
      [5, 11],
      [0, 0],
      [-20, -20],
    ]) {
      const raster = new DotRaster(10, 10);
      raster.dot(x, y, 3, green, 1);
      for (let i = 0; i < 100; i += 1)
        if (raster.pixels[i * 4 + 3] > 0)
          expect(Math.hypot((i % 10) + 0.5 - x, Math.floor(i / 10) + 0.5 - y), `${x}, ${y}`).toBeLessThan(3.5);
    }
  });

  it("lays dots over each other as source-over does", () => {
    const raster = new DotRaster(20, 20);
    raster.dot(10, 10, 4, [255, 0, 0], 0.5);
    raster.dot(10, 10, 4, [0, 0, 255], 0.5);
    const centre = (10 * 20 + 10) * 4;
    expect([...raster.pixels.slice(centre, centre + 4)]).toEqual([85, 0, 170, 192]);
  });

  it("puts the frame's dots and wipes where the last frame's were", () => {
    const puts: number[][] = [];
    const context = {
      putImageData: (_image: ImageData, ...area: number[]) => puts.push(area),
    } as unknown as CanvasRenderingContext2D;
    const raster = new DotRaster(100, 100);
    raster.dot(20, 20, 2, green, 1);
    raster.put(context);
    raster.clear();
    raster.dot(80, 70, 2, green, 1);
    raster.put(context);
    raster.clear();
    raster.put(context);
    raster.put(context);
    // Each area as [0, 0, left, top, width, height]: the second reaches back to
    // the first dot, the third wipes the second, the fourth has nothing to do.
    expect(puts).toEqual([
      [0, 0, 17, 17, 6, 6],
      [0, 0, 17, 17, 66, 56],
      [0, 0, 77, 67, 6, 6],
    ]);
    expect(cover(raster).total).toBe(0);
  });

  it("reads the colours a style gives", () => {
    expect(parseRgb("#C3ff80")).toEqual([195, 255, 128]);
    expect(parseRgb("rgb(10, 20, 30)")).toEqual([10, 20, 30]);
    expect(parseRgb("rgba(10, 20, 30, 0.5)")).toEqual([10, 20, 30]);
  });
});

describe("Frost", () => {
  const panel = { left: 100, top: 100, width: 200, height: 300, radius: 20 };

  it("shows blurred dots under the panel with their whole cover and colour", () => {
    const frost = new Frost();
    frost.begin(panel, 16);
    let expected = 0;
    for (let x = 150; x <= 250; x += 10)
      for (let y = 200; y <= 300; y += 10) {
        frost.add(x, y, 1.55, green, 0.4);
        expected += 0.4 * Math.PI * 1.55 * 1.55;
      }
    // A dot far from the panel adds nothing.
    frost.add(900, 900, 4, [255, 0, 0], 1);
    const pixels = frost.blurred();
    let total = 0;
    for (let i = 0; i < pixels.length; i += 4) {
      if (pixels[i + 3] === 0) continue;
      total += pixels[i + 3] / 255;
      expect([pixels[i], pixels[i + 1], pixels[i + 2]]).toEqual([...green]);
    }
    // Each grid point stands for an 8 x 8 patch.
    expect(total * 64).toBeCloseTo(expected, -1);
    expect(Math.abs(total * 64 - expected) / expected).toBeLessThan(0.02);
  });

  it("covers the panel's rounded shape only", () => {
    const frost = new Frost();
    frost.begin(panel, 16);
    for (const [x, y, under] of [
      [200, 250, true],
      [101, 250, true],
      [102, 102, false],
      [106, 106, true],
      [298, 398, false],
      [99, 250, false],
      [200, 401, false],
    ] as const)
      expect(frost.covers(x, y), `${x}, ${y}`).toBe(under);
    frost.begin(undefined, 16);
    expect(frost.covers(200, 250)).toBe(false);
  });
});
