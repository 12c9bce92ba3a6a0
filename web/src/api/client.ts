import { settings } from "../settings";
import { invokeCommand } from "./host";
import { fetchOffThread } from "./off_thread";

const apiTimeoutMillis = 15_000;
const signInTimeoutMillis = 14_000;
const apiErrorChars = 200;
const signInErrorChars = 160;
const serviceUnavailable = "Сервис временно недоступен";
const signInUnavailable = "Сервис входа временно недоступен";

interface Endpoints {
  api: string;
  catalog: string;
}

// Standalone server and catalogue-only client; the shell replaces both.
export const bases: Endpoints = {
  api: "http://127.0.0.1:47681",
  catalog: "http://127.0.0.1:47682/dev",
};

export async function loadEndpoints(): Promise<void> {
  const answer = await invokeCommand("endpoints");
  if (answer) {
    bases.api = String(answer.api ?? "");
    bases.catalog = String(answer.catalog ?? "");
  }
}

export function isPublicService(): boolean {
  return bases.api === settings.default_remote_base;
}

type MediaHostRole = "signin" | "coverA" | "coverB" | "audio" | "lyrics" | "profileMedia";

const publicOrigins: Record<MediaHostRole, string> = {
  signin: settings.signin_base,
  coverA: settings.cover_a_base,
  coverB: settings.cover_b_base,
  audio: settings.audio_base,
  lyrics: settings.lyrics_base,
  profileMedia: settings.cover_a_base,
};

export function mediaHost(role: MediaHostRole): string {
  return isPublicService() ? publicOrigins[role] : bases.api;
}

type MediaKind = "audio" | "cover" | "motion" | "lyrics";

function coverRole(trackID: string): MediaHostRole {
  const digit = parseInt(trackID.slice(-1), 16);
  return Number.isNaN(digit) || digit % 2 === 0 ? "coverA" : "coverB";
}

export function TrackMediaURL(track: { ID: string }, kind: MediaKind): string {
  const role: MediaHostRole = kind === "cover" ? coverRole(track.ID) : kind === "audio" ? "audio" : "lyrics";
  return `${mediaHost(role)}/media/tracks/${track.ID}/${kind}`;
}

// Every name the server gives a profile file; nothing else becomes an address.
export const profileMediaName = /^[a-f0-9]{64}\.(gif|webp|jpg|png|mp4|webm)$/;

export function profileMediaURL(name: string): string {
  return profileMediaName.test(name) ? `${mediaHost("profileMedia")}/media/profiles/${name}` : "";
}

function firstChars(text: string, count: number): string {
  return Array.from(text).slice(0, count).join("").trimEnd();
}

// A refusal's plain text is shown (cut short); anything else is one fixed text.
export async function failureText(response: Response, chars: number, fallback: string): Promise<string> {
  const type = (response.headers.get("Content-Type") ?? "").toLowerCase();
  if (!type.includes("text/plain")) return fallback;
  try {
    return firstChars(await response.text(), chars);
  } catch {
    return fallback;
  }
}

async function parseJSON(response: Response): Promise<unknown> {
  const text = await response.text();
  return JSON.parse(text);
}

export type Method = "GET" | "POST" | "PUT" | "DELETE";

// A body already encoded as JSON text (the whole library), sent as it is from a
// worker: handing a large text to the network would hold the main thread.
export class JsonText {
  constructor(readonly text: string) {}
}

// The account API with the caller's session token (empty for none); the state
// layer's apiRequest passes the signed-in one.
// A caller's signal can abandon the request before its time-out.
export async function sendApiRequest<T = unknown>(
  token: string,
  path: string,
  body?: unknown,
  method?: Method,
  signal?: AbortSignal,
): Promise<T> {
  const headers: Record<string, string> = {};
  if (token !== "") headers["Authorization"] = "Bearer " + token;
  const timeout = AbortSignal.timeout(apiTimeoutMillis);
  const init = {
    method: method ?? (body === undefined ? "GET" : "POST"),
    headers,
    signal: signal ? AbortSignal.any([timeout, signal]) : timeout,
  };
  const url = `${bases.api}/${path}`;
  if (body !== undefined) headers["Content-Type"] = "application/json";
  const response =
    body instanceof JsonText
      ? await fetchOffThread(url, { ...init, body: body.text })
      : await fetch(url, body === undefined ? init : { ...init, body: JSON.stringify(body) });
  if (response.status < 200 || response.status > 299) {
    throw new Error(await failureText(response, apiErrorChars, serviceUnavailable));
  }
  return (await parseJSON(response)) as T;
}

// A profile picture or video as raw bytes; no time-out, only the caller's signal
// ends it. A refusal is shown whole.
export async function uploadProfileMedia(token: string, file: Blob, signal: AbortSignal): Promise<string> {
  const response = await fetch(`${bases.api}/upload`, {
    method: "POST",
    headers: { Authorization: "Bearer " + token },
    body: file,
    signal,
  });
  const text = await response.text();
  if (response.status < 200 || response.status > 299) throw new Error(text.trim() || serviceUnavailable);
  const name: unknown = JSON.parse(text);
  if (typeof name !== "string") throw new Error(serviceUnavailable);
  return name;
}

const sharedUploadTimeoutMillis = 180_000;
const sharedUploadFailed = "Ошибка загрузки";

interface UploadNames {
  title: string;
  artist: string;
  album: string;
}

// A shared-catalogue upload: the file itself as the body, its names in the
// query. A plain-text refusal is shown whole; any other failure, the transport
// and the time-out included, is one fixed text. The new entry is not read.
export async function uploadSharedAudio(token: string, file: Blob, names: UploadNames): Promise<void> {
  const query = new URLSearchParams([
    ["shared", "upload"],
    ["title", names.title],
    ["artist", names.artist],
    ["album", names.album],
  ]);
  let response: Response;
  try {
    response = await fetch(`${bases.api}/catalog?${query}`, {
      method: "POST",
      headers: { Authorization: "Bearer " + token },
      body: file,
      signal: AbortSignal.timeout(sharedUploadTimeoutMillis),
    });
  } catch {
    throw new Error(sharedUploadFailed);
  }
  if (response.status >= 200 && response.status <= 299) {
    void response.body?.cancel().catch(() => {});
    return;
  }
  const type = (response.headers.get("Content-Type") ?? "").toLowerCase();
  const text = type.startsWith("text/plain") ? (await response.text().catch(() => "")).trim() : "";
  throw new Error(text || sharedUploadFailed);
}

export async function signInRequest<T = unknown>(route: string, body: unknown): Promise<T> {
  const response = await fetch(`${mediaHost("signin")}/music/${route}`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
    signal: AbortSignal.timeout(signInTimeoutMillis),
  });
  if (response.status < 200 || response.status > 299) {
    throw new Error(await failureText(response, signInErrorChars, signInUnavailable));
  }
  return (await parseJSON(response)) as T;
}

// Which sign-in providers the public service offers; abandoned through the signal.
export async function loadSignInProviders(signal: AbortSignal): Promise<unknown> {
  const response = await fetch(`${mediaHost("signin")}/music/providers`, { signal });
  return response.ok ? response.json() : undefined;
}
