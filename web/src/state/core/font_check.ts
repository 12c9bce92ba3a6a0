import { fontFamily } from "./appearance";

const packaged = new Set(["Стандартный", "Inter", "Unbounded"]);
const sample = "mmmmmmmmmwwwwwwwlli10OQ@#ЖЩя";
const generics = ["monospace", "serif", "sans-serif"];
const known = new Map<string, boolean>();

let context: CanvasRenderingContext2D | null | undefined;

function measurer(): CanvasRenderingContext2D | null {
  if (context === undefined) {
    try {
      context = typeof document === "undefined" ? null : document.createElement("canvas").getContext("2d");
    } catch {
      context = null;
    }
  }
  return context;
}

function width(ruler: CanvasRenderingContext2D, family: string): number {
  ruler.font = `72px ${family}`;
  return ruler.measureText(sample).width;
}

// Whether the engine draws the font itself rather than a stand-in: a name the
// system lacks falls through to the generic family after it, so the text's width
// matches that family's alone for every generic family. Packaged fonts always
// resolve; without a way to measure every font counts as present.
export function fontResolves(font: string): boolean {
  if (packaged.has(font)) return true;
  const cached = known.get(font);
  if (cached !== undefined) return cached;
  const ruler = measurer();
  if (!ruler || width(ruler, "monospace") === 0) return true;
  const quoted = `"${fontFamily(font).replace(/["\\]/g, "")}"`;
  const found = generics.some((generic) => width(ruler, `${quoted}, ${generic}`) !== width(ruler, generic));
  known.set(font, found);
  return found;
}
