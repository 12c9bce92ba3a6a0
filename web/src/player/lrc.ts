// Lyrics as the panel shows them, and the reading of LRC text into them.

interface LyricsWord {
  time: number;
  text: string;
}

interface LyricsLine {
  // Seconds from the start of the track; 0 in untimed docs.
  time: number;
  text: string;
  // Word stamps of a timed LRC line, possibly none; lines of synchronised tags have no words.
  words?: LyricsWord[];
}

export interface LyricsDoc {
  source: string;
  timed: boolean;
  lines: LyricsLine[];
}

const offsetTag = /\[offset:([+-]?\d+)\]/i;
const lineStamp = /\[(\d+):(\d+)(?:[.:](\d+))?\]/g;
const wordStamp = /<(\d+):(\d+)(?:\.(\d+))?>([^<]*)/g;
const anyWordStamp = /<\d+:\d+(?:\.\d+)?>/g;
const wholeLineTag = /^\[[\p{L}\p{N}_]+:.*\]$/u;

// Minutes, seconds and a fraction read as decimals ("50" after the seconds is half a second).
function stampTime(minutes: string, seconds: string, fraction: string | undefined, offset: number): number {
  return Number(minutes) * 60 + Number(seconds) + (fraction ? Number("0." + fraction) : 0) + offset;
}

// Never fails: text without usable line stamps becomes an untimed doc. A
// positive "[offset:" makes every line later.
export function parseLrc(text: string, source: string): LyricsDoc {
  const tag = offsetTag.exec(text);
  const offset = tag ? Number(tag[1]) / 1000 : 0;
  const input = text.split("\n").map((line) => (line.endsWith("\r") ? line.slice(0, -1) : line));
  const lines: LyricsLine[] = [];
  for (const raw of input) {
    const stamps = [...raw.matchAll(lineStamp)];
    if (stamps.length === 0) continue;
    const lineText = raw.replace(lineStamp, "").replace(anyWordStamp, "").trim();
    if (lineText === "") continue;
    const words = [...raw.matchAll(wordStamp)].map((m) => ({ time: stampTime(m[1], m[2], m[3], offset), text: m[4] }));
    for (const m of stamps) lines.push({ time: stampTime(m[1], m[2], m[3], offset), text: lineText, words });
  }
  if (lines.length > 0) {
    // Array sort is stable: equal times keep their input order.
    return { source, timed: true, lines: lines.sort((a, b) => a.time - b.time) };
  }
  return {
    source,
    timed: false,
    lines: input
      .filter((line) => line.trim() !== "" && !wholeLineTag.test(line.trim()))
      .map((line) => ({ time: 0, text: line })),
  };
}

// A stored doc as the panel needs it, or nothing when it does not have that shape.
export function readLyricsDoc(value: unknown): LyricsDoc | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const doc = value as Partial<LyricsDoc>;
  if (typeof doc.source !== "string" || typeof doc.timed !== "boolean" || !Array.isArray(doc.lines)) return undefined;
  const wordShape = (word: unknown) => {
    const w = word as Partial<LyricsWord> | null;
    return typeof w === "object" && w !== null && typeof w.time === "number" && typeof w.text === "string";
  };
  const lineShape = (line: unknown) => {
    const l = line as Partial<LyricsLine> | null;
    return (
      typeof l === "object" &&
      l !== null &&
      typeof l.time === "number" &&
      typeof l.text === "string" &&
      (l.words === undefined || (Array.isArray(l.words) && l.words.every(wordShape)))
    );
  };
  return doc.lines.every(lineShape) ? (doc as LyricsDoc) : undefined;
}
