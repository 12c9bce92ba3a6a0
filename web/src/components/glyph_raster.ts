// The rows' icons are masks made from small SVG pictures (rows.css). The engine
// records an SVG picture anew every time it paints one, which made the icons
// most of the cost of painting a list; a bitmap of each, drawn once at the
// screen's resolution, paints as a plain image. Until the bitmaps are ready,
// and wherever drawing them fails, the SVG masks stay.

// The icon classes rows.css draws, each a `.glyph` rule of its own.
export const glyphClasses = ["folder", "plus", "heart", "heart filled", "outward", "check", "download", "minus"];

// The largest icon's side in CSS pixels.
const glyphSide = 20;

const cssURL = (value: string) => /^url\(\s*(["']?)(.*)\1\s*\)$/s.exec(value.trim())?.[2] ?? "";

async function bitmapRule(name: string, side: number): Promise<string> {
  const probe = document.createElement("i");
  probe.className = "glyph " + name;
  probe.hidden = true;
  document.body.append(probe);
  const source = cssURL(getComputedStyle(probe).getPropertyValue("--glyph"));
  probe.remove();
  if (!source.startsWith("data:image/svg+xml")) return "";
  const picture = new Image(side, side);
  picture.src = source;
  await picture.decode();
  const canvas = document.createElement("canvas");
  canvas.width = side;
  canvas.height = side;
  const context = canvas.getContext("2d");
  if (!context) return "";
  context.drawImage(picture, 0, 0, side, side);
  return `.glyph.${name.replace(" ", ".")} { --glyph: url("${canvas.toDataURL("image/png")}"); }`;
}

let sheet: HTMLStyleElement | null = null;

// Draws every icon at the current resolution and puts the bitmaps after the
// SVG rules; again when the resolution changes (a window moved to another screen).
export async function rasterGlyphs(): Promise<void> {
  const ratio = Math.max(1, window.devicePixelRatio || 1);
  if (typeof matchMedia === "function")
    matchMedia(`(resolution: ${ratio}dppx)`).addEventListener("change", () => void rasterGlyphs(), { once: true });
  try {
    // The probes read the SVG rules, not the last bitmaps.
    if (sheet) sheet.textContent = "";
    const rules = await Promise.all(glyphClasses.map((name) => bitmapRule(name, Math.ceil(glyphSide * ratio))));
    sheet ??= document.head.appendChild(document.createElement("style"));
    sheet.textContent = rules.join("\n");
  } catch {
    // The SVG masks stay.
  }
}
