import { DotRaster, type Rgb } from "./dot_raster";
import { fieldRest, slowFieldGapMillis, useFrameLoop } from "./frame_loop";
import { Frost, type Panel } from "./frost";

const size = 1200;
const rows = 85;
const columns = 104;

// The grid of dots behind the sign-in page, with the product's mark in it.
function inMark(k: number, m: number): boolean {
  return (
    (k >= 5 && k <= 11 && m > 12 - 0.8 * (k - 5) && m < 33 - 0.8 * (k - 5)) ||
    (k > 13 && k < 27 && m > k - 6 && m < k + 6) ||
    (k >= 29 && k < 35 && m > 11 - 0.8 * (k - 29) && m < 33 - 0.9 * (k - 29))
  );
}

// Two rounded ends: within 1.6 of a short upright segment.
function nearSegment(k: number, m: number, centreK: number, centreM: number): boolean {
  const along = Math.max(-2.5, Math.min(2.5, m - centreM));
  return Math.hypot(k - centreK, m - (centreM + along)) < 1.6;
}

const colours: Rgb[] = [
  [0xc3, 0xff, 0x80],
  [0xed, 0xf1, 0xe9],
  [0x8c, 0x96, 0x80],
];

// What a dot of the grid is, which does not change from frame to frame.
interface Site {
  x: number;
  y: number;
  mark: boolean;
  point: boolean;
  envelope: number;
}

const sites: Site[] = [];
for (let r = 0; r < rows; r += 1) {
  const y = 180 + 10 * r;
  for (let c = 0; c < columns; c += 1) {
    const x = 85 + 10 * c;
    const k = (x - 600) / 24 + 20;
    const m = (y - 600) / 24 + 20;
    const mark = inMark(k, m);
    const point = nearSegment(k, m, 17, 30.5) || nearSegment(k, m, 22, 9.5);
    const envelope = Math.max(0, 1 - ((x - 600) / 510) ** 2 - ((y - 600) / 425) ** 2);
    if (mark || point || envelope > 0) sites.push({ x, y, mark, point, envelope });
  }
}

// The panel's blur, in CSS pixels.
const frostBlur = 16;

interface Painter {
  raster: DotRaster;
  frost: Frost;
}

const painters = new WeakMap<HTMLCanvasElement, Painter>();

// Where the panel over the canvas is, in canvas pixels, and the scale of a CSS pixel there.
function panelOver(
  canvas: HTMLCanvasElement,
  selector: string | undefined,
): { panel: Panel; scale: number } | undefined {
  const element = selector ? canvas.parentElement?.querySelector(selector) : null;
  if (!element) return undefined;
  const area = canvas.getBoundingClientRect();
  if (area.width === 0 || area.height === 0) return undefined;
  const box = element.getBoundingClientRect();
  const scale = canvas.width / area.width;
  const radius = parseFloat(getComputedStyle(element).borderTopLeftRadius) || 0;
  // The canvas is square and shown square: one scale for both directions.
  return {
    scale,
    panel: {
      left: (box.left - area.left) * scale,
      top: (box.top - area.top) * scale,
      width: box.width * scale,
      height: box.height * scale,
      radius: radius * scale,
    },
  };
}

function drawSignal(context: CanvasRenderingContext2D, canvas: HTMLCanvasElement, now: number, frosted?: string): void {
  let painter = painters.get(canvas);
  if (!painter) {
    painter = { raster: new DotRaster(size, size), frost: new Frost() };
    painters.set(canvas, painter);
  }
  const { raster, frost } = painter;
  const over = panelOver(canvas, frosted);
  frost.begin(over?.panel, frostBlur * (over?.scale ?? 1));
  raster.clear();
  const t = now * 0.0006;
  for (const { x, y, mark, point, envelope } of sites) {
    const w = ((1 + Math.cos(0.008 * x - 0.005 * y - 1.6 * t)) / 2) ** 4;
    const lift = 19 * Math.sin(0.009 * x + 0.004 * y + t) + 11 * Math.cos(0.004 * x - t);
    let alpha: number;
    let colour: Rgb;
    if (point) {
      alpha = 1;
      colour = colours[0];
    } else if (mark) {
      alpha = 0.68 + 0.32 * w;
      colour = colours[w > 0.7 ? 0 : 1];
    } else {
      alpha = envelope * (0.22 + 0.42 * w);
      colour = colours[2];
    }
    const dx = x + 9 * Math.sin(0.007 * y + t);
    const dy = y + lift;
    const radius = mark || point ? 3.15 + 1.62 * w : 1.55;
    frost.add(dx, dy, radius, colour, alpha);
    if (!frost.covers(dx, dy)) raster.dot(dx, dy, radius, colour, alpha);
  }
  // The panel's patch is drawn after the put: the next put must wipe it too.
  if (over)
    raster.touch(
      over.panel.left,
      over.panel.top,
      over.panel.left + over.panel.width,
      over.panel.top + over.panel.height,
    );
  raster.put(context);
  frost.draw(context);
}

// `frost`: the selector of a panel beside the canvas (in its parent) that
// shows the dots behind it blurred, as frosted glass.
export function SignalCanvas({ frost }: { frost?: string }) {
  const canvas = useFrameLoop((context, target, now) => drawSignal(context, target, now, frost), {
    gapMillis: slowFieldGapMillis,
    ...fieldRest,
    follow: (target) => (frost ? target.parentElement : null),
  });
  return <canvas ref={canvas} class="signal" width={size} height={size} aria-hidden="true" />;
}
