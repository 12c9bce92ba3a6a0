// Round dots drawn straight into a pixel buffer and handed to the canvas in one
// put. Without a GPU a canvas fills thousands of small arcs a frame at several
// times the cost; the edges here are shaded the same way, one pixel wide.

export type Rgb = readonly [number, number, number];

export class DotRaster {
  readonly pixels: Uint8ClampedArray<ArrayBuffer>;
  private image: ImageData | undefined;
  // Pixels written since the last clear, and those the canvas still holds from
  // the frame before: both are put, so the old dots are wiped too.
  private box = emptyBox();
  private shown = emptyBox();

  constructor(
    readonly width: number,
    readonly height: number,
  ) {
    this.pixels = new Uint8ClampedArray(width * height * 4);
  }

  clear(): void {
    const { top, bottom } = this.box;
    if (bottom >= top) this.pixels.fill(0, top * this.width * 4, (bottom + 1) * this.width * 4);
    this.box = emptyBox();
  }

  // A dot of `radius` centred at (x, y), laid over what is there.
  dot(x: number, y: number, radius: number, colour: Rgb, alpha: number): void {
    if (alpha <= 0 || radius <= 0) return;
    const left = Math.max(0, Math.floor(x - radius - 0.5));
    const right = Math.min(this.width - 1, Math.ceil(x + radius - 0.5));
    const top = Math.max(0, Math.floor(y - radius - 0.5));
    const bottom = Math.min(this.height - 1, Math.ceil(y + radius - 0.5));
    if (left > right || top > bottom) return;
    const [red, green, blue] = colour;
    const pixels = this.pixels;
    const edge = radius + 0.5;
    for (let row = top; row <= bottom; row += 1) {
      const dy = row + 0.5 - y;
      let at = (row * this.width + left) * 4;
      for (let column = left; column <= right; column += 1, at += 4) {
        const dx = column + 0.5 - x;
        const cover = edge - Math.sqrt(dx * dx + dy * dy);
        if (cover <= 0) continue;
        const a = cover >= 1 ? alpha : cover * alpha;
        const below = pixels[at + 3] / 255;
        if (below === 0) {
          pixels[at] = red;
          pixels[at + 1] = green;
          pixels[at + 2] = blue;
          pixels[at + 3] = a * 255;
          continue;
        }
        // Source over, in the buffer's unpremultiplied form.
        const kept = below * (1 - a);
        const total = a + kept;
        pixels[at] = (red * a + pixels[at] * kept) / total;
        pixels[at + 1] = (green * a + pixels[at + 1] * kept) / total;
        pixels[at + 2] = (blue * a + pixels[at + 2] * kept) / total;
        pixels[at + 3] = total * 255;
      }
    }
    this.touch(left, top, right, bottom);
  }

  // Marks pixels that something else draws over the dots this frame, so that
  // the next frame's put wipes them too.
  touch(left: number, top: number, right: number, bottom: number): void {
    const box = this.box;
    box.left = Math.max(0, Math.min(box.left, Math.floor(left)));
    box.top = Math.max(0, Math.min(box.top, Math.floor(top)));
    box.right = Math.min(this.width - 1, Math.max(box.right, Math.ceil(right)));
    box.bottom = Math.min(this.height - 1, Math.max(box.bottom, Math.ceil(bottom)));
  }

  // Puts this frame's dots on the canvas and clears what the last frame left.
  put(context: CanvasRenderingContext2D): void {
    const box = this.box;
    const shown = this.shown;
    const left = Math.min(box.left, shown.left);
    const top = Math.min(box.top, shown.top);
    const right = Math.max(box.right, shown.right);
    const bottom = Math.max(box.bottom, shown.bottom);
    this.shown = { ...box };
    if (right < left || bottom < top) return;
    this.image ??= new ImageData(this.pixels, this.width, this.height);
    context.putImageData(this.image, 0, 0, left, top, right - left + 1, bottom - top + 1);
  }
}

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

function emptyBox(): Box {
  return { left: Infinity, top: Infinity, right: -Infinity, bottom: -Infinity };
}

// "#rrggbb" or "rgb(r, g, b)" (what getComputedStyle gives for a colour).
export function parseRgb(text: string): Rgb {
  const hex = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(text.trim());
  if (hex) return [parseInt(hex[1], 16), parseInt(hex[2], 16), parseInt(hex[3], 16)];
  const parts = text.match(/[\d.]+/g)?.map(Number) ?? [];
  return parts.length >= 3 ? [parts[0], parts[1], parts[2]] : [255, 255, 255];
}
