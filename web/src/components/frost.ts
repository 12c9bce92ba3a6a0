import type { Rgb } from "./dot_raster";

// Frosted glass over dots, drawn by the canvas itself: the dots behind a panel
// are gathered on a coarse grid, blurred there and laid back stretched, so the
// page needs no backdrop filter (recomputed over the whole panel at every frame
// of the animation, in software that alone cost more than the dots).

export interface Panel {
  left: number;
  top: number;
  width: number;
  height: number;
  radius: number;
}

// Grid spacing in canvas pixels: the stretch back fills in between smoothly.
const cell = 8;

export class Frost {
  private panel: Panel | undefined;
  private columns = 0;
  private rows = 0;
  private originX = 0;
  private originY = 0;
  // Premultiplied red, green, blue and cover per grid point.
  private sums = new Float32Array(0);
  private spare = new Float32Array(0);
  private kernel: Float32Array = new Float32Array([1]);
  private sigma = -1;
  private small: HTMLCanvasElement | undefined;
  private image: ImageData | undefined;

  // Starts a frame with the panel where it is now (canvas pixels) and the
  // blur's standard deviation; without a panel nothing is frosted.
  begin(panel: Panel | undefined, sigma: number): void {
    this.panel = panel;
    if (!panel) return;
    // Dots up to three deviations outside the panel still show in its blur.
    const margin = Math.ceil((3 * sigma) / cell + 1) * cell;
    this.originX = Math.floor((panel.left - margin) / cell) * cell;
    this.originY = Math.floor((panel.top - margin) / cell) * cell;
    this.columns = Math.ceil((panel.left + panel.width + margin - this.originX) / cell) + 1;
    this.rows = Math.ceil((panel.top + panel.height + margin - this.originY) / cell) + 1;
    const size = this.columns * this.rows * 4;
    if (this.sums.length !== size) {
      this.sums = new Float32Array(size);
      this.spare = new Float32Array(size);
    } else {
      this.sums.fill(0);
    }
    if (sigma !== this.sigma) {
      this.sigma = sigma;
      this.kernel = gaussian(sigma);
    }
  }

  // Whether a dot centred here lies under the panel, where it shows only blurred.
  covers(x: number, y: number): boolean {
    const p = this.panel;
    if (!p || x < p.left || y < p.top || x > p.left + p.width || y > p.top + p.height) return false;
    const cornerX = Math.min(x - p.left, p.left + p.width - x);
    const cornerY = Math.min(y - p.top, p.top + p.height - y);
    if (cornerX >= p.radius || cornerY >= p.radius) return true;
    return Math.hypot(p.radius - cornerX, p.radius - cornerY) <= p.radius;
  }

  // Adds a dot to the blur when it is near enough to the panel to show in it.
  add(x: number, y: number, radius: number, colour: Rgb, alpha: number): void {
    if (!this.panel) return;
    const gx = (x - this.originX) / cell;
    const gy = (y - this.originY) / cell;
    const column = Math.floor(gx);
    const row = Math.floor(gy);
    if (column < 0 || row < 0 || column >= this.columns - 1 || row >= this.rows - 1) return;
    // The dot's cover as a share of one cell, spread over the four nearest points.
    const cover = (alpha * Math.PI * radius * radius) / (cell * cell);
    const fx = gx - column;
    const fy = gy - row;
    this.spread(column, row, cover * (1 - fx) * (1 - fy), colour);
    this.spread(column + 1, row, cover * fx * (1 - fy), colour);
    this.spread(column, row + 1, cover * (1 - fx) * fy, colour);
    this.spread(column + 1, row + 1, cover * fx * fy, colour);
  }

  private spread(column: number, row: number, cover: number, colour: Rgb): void {
    const at = (row * this.columns + column) * 4;
    this.sums[at] += colour[0] * cover;
    this.sums[at + 1] += colour[1] * cover;
    this.sums[at + 2] += colour[2] * cover;
    this.sums[at + 3] += cover;
  }

  // The blurred grid, each point as unpremultiplied red, green, blue and alpha (0-255).
  blurred(out = new Uint8ClampedArray(this.columns * this.rows * 4)): Uint8ClampedArray {
    blurAlong(this.sums, this.spare, this.columns, this.rows, 4, this.columns * 4, this.kernel);
    blurAlong(this.spare, this.sums, this.rows, this.columns, this.columns * 4, 4, this.kernel);
    for (let at = 0; at < out.length; at += 4) {
      const cover = this.sums[at + 3];
      if (cover <= 0) {
        out.fill(0, at, at + 4);
        continue;
      }
      out[at] = this.sums[at] / cover;
      out[at + 1] = this.sums[at + 1] / cover;
      out[at + 2] = this.sums[at + 2] / cover;
      out[at + 3] = Math.min(1, cover) * 255;
    }
    return out;
  }

  // Lays the blurred dots into the panel's shape, over whatever the canvas
  // holds there. Returns the canvas area it drew over, if any.
  draw(context: CanvasRenderingContext2D): Panel | undefined {
    const p = this.panel;
    if (!p) return undefined;
    this.small ??= document.createElement("canvas");
    if (this.small.width !== this.columns || this.small.height !== this.rows || !this.image) {
      this.small.width = this.columns;
      this.small.height = this.rows;
      this.image = new ImageData(this.columns, this.rows);
    }
    this.blurred(this.image.data);
    this.small.getContext("2d")?.putImageData(this.image, 0, 0);
    context.save();
    context.beginPath();
    context.roundRect(p.left, p.top, p.width, p.height, p.radius);
    context.clip();
    context.clearRect(p.left, p.top, p.width, p.height);
    context.imageSmoothingEnabled = true;
    // Grid point i lands on originX + i * cell.
    context.drawImage(
      this.small,
      this.originX - cell / 2,
      this.originY - cell / 2,
      this.columns * cell,
      this.rows * cell,
    );
    context.restore();
    return p;
  }
}

// A normalised Gaussian of `sigma` canvas pixels in grid steps, less the
// smoothing the spread onto the grid and the stretch back already give.
function gaussian(sigma: number): Float32Array {
  const steps = Math.sqrt(Math.max(0, sigma * sigma - (cell * cell) / 3)) / cell;
  const reach = Math.ceil(3 * steps);
  const kernel = new Float32Array(2 * reach + 1);
  let total = 0;
  for (let i = -reach; i <= reach; i += 1) {
    kernel[i + reach] = steps > 0 ? Math.exp(-(i * i) / (2 * steps * steps)) : 1;
    total += kernel[i + reach];
  }
  return kernel.map((v) => v / total);
}

// One pass of the kernel along lines of `length` points `step` apart, for
// `count` lines `stride` apart, four channels each; beyond the grid is empty.
function blurAlong(
  from: Float32Array,
  to: Float32Array,
  length: number,
  count: number,
  step: number,
  stride: number,
  kernel: Float32Array,
): void {
  const reach = (kernel.length - 1) / 2;
  for (let line = 0; line < count; line += 1) {
    const base = line * stride;
    for (let i = 0; i < length; i += 1) {
      let r = 0;
      let g = 0;
      let b = 0;
      let a = 0;
      const first = Math.max(0, i - reach);
      const last = Math.min(length - 1, i + reach);
      for (let j = first; j <= last; j += 1) {
        const w = kernel[j - i + reach];
        const at = base + j * step;
        r += from[at] * w;
        g += from[at + 1] * w;
        b += from[at + 2] * w;
        a += from[at + 3] * w;
      }
      const at = base + i * step;
      to[at] = r;
      to[at + 1] = g;
      to[at + 2] = b;
      to[at + 3] = a;
    }
  }
}
