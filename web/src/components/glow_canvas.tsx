import { DotRaster, parseRgb } from "./dot_raster";
import { fieldRest, slowFieldGapMillis, useFrameLoop } from "./frame_loop";

const width = 800;
const height = 540;
// [centre x, centre y, radius a, radius b, base angle] of the three blobs at time t.
type Blob = [number, number, number, number, number];

function blobs(t: number): Blob[] {
  return [
    [164 + 21 * Math.sin(t), 134 + 34 * Math.sin(0.82 * t), 48, 62, -0.36],
    [306 + 12 * Math.sin(1.1 * t), 88 + 42 * Math.sin(1.2 * t), 43, 53, 0.32],
    [228 + 8 * Math.cos(t), 187 + 31 * Math.sin(1.45 * t), 29, 51, 0.55],
  ];
}

const rasters = new WeakMap<HTMLCanvasElement, DotRaster>();

function drawGlow(context: CanvasRenderingContext2D, canvas: HTMLCanvasElement, now: number): void {
  const t = now * 0.00055;
  const shapes = blobs(t).map(([cx, cy, a, b, base], j) => {
    const phi = base + 0.3 * Math.sin(t + j);
    return { cx, cy, a, b, cos: Math.cos(phi), sin: Math.sin(phi), pulse: 0.99 + 0.22 * Math.cos(2 * t + 2 * j) };
  });
  let raster = rasters.get(canvas);
  if (!raster) {
    raster = new DotRaster(width, height);
    rasters.set(canvas, raster);
  }
  raster.clear();
  const colour = parseRgb(getComputedStyle(canvas).color);
  // The glow's strength goes into the dots' own alpha rather than the
  // element's opacity: without a GPU an element with opacity is painted
  // through a layer of its own at every frame. Dots never overlap here, so
  // the look is the same.
  const glow = 0.84 + 0.16 * Math.sin(2 * t);
  const strength = 0.35 * glow;
  for (let x = 1; x < 400; x += 5) {
    for (let y = 1; y < 270; y += 5) {
      let intensity = 0;
      for (const s of shapes) {
        const dx = x - s.cx;
        const dy = y - s.cy;
        const q = ((dx * s.cos + dy * s.sin) / s.a) ** 2 + ((dy * s.cos - dx * s.sin) / s.b) ** 2;
        intensity += Math.exp(-1.55 * q) * s.pulse;
      }
      if (intensity < 0.1) continue;
      raster.dot(
        2 * x,
        2 * y,
        Math.min(4.6, 5.45 * intensity ** 0.68),
        colour,
        strength * Math.min(1, 2.7 * intensity),
      );
    }
  }
  raster.put(context);
  canvas.style.setProperty("--glow", String(glow));
}

export function GlowCanvas() {
  const canvas = useFrameLoop(drawGlow, {
    gapMillis: slowFieldGapMillis,
    ...fieldRest,
  });
  return <canvas ref={canvas} class="light" width={width} height={height} aria-hidden="true" />;
}
