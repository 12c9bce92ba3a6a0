import { profileMediaName } from "../../api/client";
import type { Frame, Profile } from "../core/types";

// What a card may hold, read defensively: cards come from other users, the
// server and local storage, and only checked values reach the page's styles.

const colourPattern = /^#[0-9a-fA-F]{6}$/;
export const localMediaPattern = /^local:[0-9a-f-]{36}\.[a-z0-9.+-]{1,20}$/;

export function defaultFrame(): Frame {
  return { ID: "", X: 50, Y: 50, Zoom: 1 };
}

export function defaultProfile(): Profile {
  return {
    Display: "",
    Bio: "",
    Status: "",
    Accent: "#ffffff",
    Background: "#161616",
    Avatar: defaultFrame(),
    Header: defaultFrame(),
    Artwork: defaultFrame(),
    Align: 0,
    Shape: 0,
    Size: 112,
    Shade: 24,
    Radius: 18,
    Visible: false,
  };
}

type Raw = Record<string, unknown>;

const isRecord = (v: unknown): v is Raw => typeof v === "object" && v !== null && !Array.isArray(v);

function numberIn(raw: unknown, min: number, max: number, def: number, whole = true): number {
  if (typeof raw !== "number" || !Number.isFinite(raw)) return def;
  const n = whole ? Math.round(raw) : raw;
  return Math.min(max, Math.max(min, n));
}

const textOf = (raw: unknown) => (typeof raw === "string" ? raw : "");
const colourOf = (raw: unknown, def: string) => (typeof raw === "string" && colourPattern.test(raw) ? raw : def);

function isMediaID(id: string): boolean {
  return profileMediaName.test(id) || localMediaPattern.test(id);
}

function frameOf(raw: unknown): Frame {
  if (!isRecord(raw)) return defaultFrame();
  const id = typeof raw.ID === "string" && isMediaID(raw.ID) ? raw.ID : "";
  return {
    ID: id,
    X: numberIn(raw.X, 0, 100, 50, false),
    Y: numberIn(raw.Y, 0, 100, 50, false),
    Zoom: numberIn(raw.Zoom, 1, 4, 1, false),
  };
}

// A card without an accent was never saved: it counts as no card at all.
export function profileOf(raw: unknown): Profile | null {
  if (!isRecord(raw) || typeof raw.Accent !== "string" || raw.Accent === "") return null;
  const d = defaultProfile();
  return {
    Display: textOf(raw.Display),
    Bio: textOf(raw.Bio),
    Status: textOf(raw.Status),
    Accent: colourOf(raw.Accent, d.Accent),
    Background: colourOf(raw.Background, d.Background),
    Avatar: frameOf(raw.Avatar),
    Header: frameOf(raw.Header),
    Artwork: frameOf(raw.Artwork),
    Align: numberIn(raw.Align, 0, 2, d.Align),
    Shape: numberIn(raw.Shape, 0, 2, d.Shape),
    Size: numberIn(raw.Size, 80, 160, d.Size),
    Shade: numberIn(raw.Shade, 0, 90, d.Shade),
    Radius: numberIn(raw.Radius, 0, 40, d.Radius),
    Visible: raw.Visible === true,
  };
}

export function cardOrDefault(raw: unknown): Profile {
  return profileOf(raw) ?? defaultProfile();
}

export function initialOf(text: string): string {
  return (Array.from(text)[0] ?? "").toUpperCase();
}

export function isVideoID(id: string): boolean {
  return /\.(mp4|webm)$/i.test(id);
}

export type Slot = "Avatar" | "Header" | "Artwork";

// How far a medium covering its crop reaches past it, at this zoom.
export function cropOverflow(width: number, height: number, ratio: number, zoom: number): { x: number; y: number } {
  return { x: Math.max(width, height * ratio) * zoom - width, y: Math.max(height, width / ratio) * zoom - height };
}

const minOverflow = 0.1;

// Dragging by (dx, dy) from the press moves the crop against the pointer;
// with nothing hidden along an axis there is nothing to move.
export function draggedFrame(start: Frame, dx: number, dy: number, overflow: { x: number; y: number }): Frame {
  const along = (from: number, delta: number, over: number) =>
    over > minOverflow ? Math.min(100, Math.max(0, from - (delta * 100) / over)) : from;
  return { ...start, X: along(start.X, dx, overflow.x), Y: along(start.Y, dy, overflow.y) };
}

const usernamePattern = /^[a-z0-9._-]{3,30}$/;

export type UsernameState = "same" | "invalid" | "checking" | "free" | "taken" | "reserved";

export function normaliseUsername(text: string): string {
  return text.replace(/^@/, "").trim().toLowerCase();
}

// What the field says before the server is asked.
export function usernameStateBefore(field: string, current: string): UsernameState {
  const name = normaliseUsername(field);
  if (name === current) return "same";
  return usernamePattern.test(name) ? "checking" : "invalid";
}

export function usernameStateOf(answer: unknown): UsernameState {
  if (!isRecord(answer)) return "taken";
  if (answer.same === true) return "same";
  if (answer.available === true) return "free";
  if (answer.reason === "reserved") return "reserved";
  if (answer.reason === "invalid") return "invalid";
  return "taken";
}

export const maxMediaBytes = 16 * 1024 * 1024;
const maxVideoSeconds = 60;

export const mediaTypes = "image/png,image/jpeg,image/gif,image/webp,video/mp4,video/webm";

// A video that cannot be a card's moving picture.
export function videoFits(duration: number, width: number, height: number): boolean {
  return width > 0 && height > 0 && duration <= maxVideoSeconds;
}

export function localMediaID(type: string, uuid: string): string {
  const subtype = (type.split("/")[1] ?? "").toLowerCase().replace(/[^a-z0-9.+-]/g, "");
  return `local:${uuid}.${subtype || "bin"}`;
}
