import type { CodecInfo } from "./types";

// Per-device side records of a track. They are a convenience: a full storage
// only loses them and never stops what wrote them.
export type SideKind = "codec:" | "link:" | "art:" | "duration:";

export function writeSide(kind: SideKind, trackID: string, value: string): void {
  try {
    localStorage.setItem(kind + trackID, value);
  } catch {
    // no room: the record is skipped
  }
}

export function readSide(kind: SideKind, trackID: string): string | null {
  try {
    return localStorage.getItem(kind + trackID);
  } catch {
    return null;
  }
}

export function storedCodec(trackID: string): CodecInfo | undefined {
  const raw = readSide("codec:", trackID);
  if (raw === null) return undefined;
  let value: Record<string, unknown>;
  try {
    value = JSON.parse(raw);
  } catch {
    return undefined;
  }
  if (typeof value !== "object" || value === null || typeof value.Format !== "string" || value.Format === "")
    return undefined;
  const number = (x: unknown) => (typeof x === "number" && Number.isFinite(x) ? x : undefined);
  return { Format: value.Format, SampleRate: number(value.SampleRate), Bits: number(value.Bits) };
}

export function storedDuration(trackID: string): number | undefined {
  const seconds = Number(readSide("duration:", trackID) ?? NaN);
  return Number.isFinite(seconds) ? seconds : undefined;
}
