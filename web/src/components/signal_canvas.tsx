import { useFrameLoop } from "./frame_loop";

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

// Dots are gathered by colour and by opacity in steps of 1/32 and each group
// is filled as one path: a few dozen fills a frame instead of thousands.
const colours = ["#c3ff80", "#edf1e9", "#8c9680"];
const levels = 32;
const groups: number[][] = Array.from({ length: colours.length * (levels + 1) }, () => []);

function addDot(colour: number, alpha: number, x: number, y: number, radius: number): void {
  groups[colour * (levels + 1) + Math.round(alpha * levels)].push(x, y, radius);
}

function fillGroups(context: CanvasRenderingContext2D): void {
  groups.forEach((dots, index) => {
    const level = index % (levels + 1);
    if (dots.length === 0 || level === 0) {
      dots.length = 0;
      return;
    }
    context.globalAlpha = level / levels;
    context.fillStyle = colours[Math.floor(index / (levels + 1))];
    context.beginPath();
    for (let i = 0; i < dots.length; i += 3) {
      context.moveTo(dots[i] + dots[i + 2], dots[i + 1]);
      context.arc(dots[i], dots[i + 1], dots[i + 2], 0, 2 * Math.PI);
    }
    context.fill();
    dots.length = 0;
  });
  context.globalAlpha = 1;
}

function drawSignal(context: CanvasRenderingContext2D, _canvas: HTMLCanvasElement, now: number): void {
  const t = now * 0.0006;
  context.clearRect(0, 0, size, size);
  for (let r = 0; r < rows; r += 1) {
    const y = 180 + 10 * r;
    for (let c = 0; c < columns; c += 1) {
      const x = 85 + 10 * c;
      const k = (x - 600) / 24 + 20;
      const m = (y - 600) / 24 + 20;
      const mark = inMark(k, m);
      const point = nearSegment(k, m, 17, 30.5) || nearSegment(k, m, 22, 9.5);
      const e = Math.max(0, 1 - ((x - 600) / 510) ** 2 - ((y - 600) / 425) ** 2);
      if (!mark && !point && e === 0) continue;
      const w = ((1 + Math.cos(0.008 * x - 0.005 * y - 1.6 * t)) / 2) ** 4;
      const lift = 19 * Math.sin(0.009 * x + 0.004 * y + t) + 11 * Math.cos(0.004 * x - t);
      let alpha: number;
      let colour: number;
      if (point) {
        alpha = 1;
        colour = 0;
      } else if (mark) {
        alpha = 0.68 + 0.32 * w;
        colour = w > 0.7 ? 0 : 1;
      } else {
        alpha = e * (0.22 + 0.42 * w);
        colour = 2;
      }
      addDot(colour, alpha, x + 9 * Math.sin(0.007 * y + t), y + lift, mark || point ? 3.15 + 1.62 * w : 1.55);
    }
  }
  fillGroups(context);
}

export function SignalCanvas() {
  const canvas = useFrameLoop(drawSignal, { gapMillis: 42 });
  return <canvas ref={canvas} class="signal" width={size} height={size} aria-hidden="true" />;
}
