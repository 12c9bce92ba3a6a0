import { vi } from "vitest";
import { bases } from "./api/client";
import { HOST_GLOBAL } from "./api/commands";
import { resetCatalogForTests } from "./state/library/catalog";
import { resetLibraryForTests } from "./state/library/library";
import { resetLookForTests } from "./state/look/look";
import { resetSocialForTests } from "./state/social/social";
import { useAudioForTests } from "./player/audio";
import { resetEqualiserForTests } from "./player/equaliser";
import { resetCacheForTests } from "./state/core/cache";
import { resetCoversForTests } from "./state/library/covers";
import { resetQueueForTests } from "./state/player/queue";
import { resetStationForTests } from "./providers/station";
import { resetStateForTests } from "./state/core/ui_state";

export interface SentRequest {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: string | undefined;
}

export type Answer =
  { status?: number; type?: string; body?: string } | ((request: SentRequest) => Answer | Promise<Answer>);

// A fetch that records every request and answers from a queue per "METHOD path".
export function fakeServer(routes: Record<string, Answer | Answer[]>) {
  const sent: SentRequest[] = [];
  const fetchMock = vi.fn(async (input: string | URL, init?: RequestInit) => {
    const url = String(input);
    const method = init?.method ?? "GET";
    const headers = Object.fromEntries(Object.entries((init?.headers ?? {}) as Record<string, string>));
    const request = { url, method, headers, body: init?.body as string | undefined };
    sent.push(request);
    const path = url.replace(bases.api + "/", "").replace(/^https?:\/\/[^/]+\//, "");
    const route = routes[`${method} ${path}`];
    let answer = Array.isArray(route) ? route.shift() : route;
    if (typeof answer === "function") answer = await answer(request);
    if (!answer) throw new TypeError("Failed to fetch");
    const a = answer as { status?: number; type?: string; body?: string };
    return new Response(a.body ?? "", {
      status: a.status ?? 200,
      headers: { "Content-Type": a.type ?? "application/json" },
    });
  });
  vi.stubGlobal("fetch", fetchMock);
  return { sent, fetchMock };
}

export const json = (value: unknown, status = 200): Answer => ({ status, body: JSON.stringify(value) });
export const plain = (text: string, status: number): Answer => ({
  status,
  type: "text/plain; charset=utf-8",
  body: text + "\n",
});

export interface HostCall {
  command: string;
  args: Record<string, unknown>;
}

// Stands in for the shell's injected object; answers by command name.
export function fakeHost(answers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const calls: HostCall[] = [];
  const listeners = new Map<string, (payload: unknown) => unknown>();
  const hostObject = {
    invoke: async (command: string, args: Record<string, unknown>) => {
      calls.push({ command, args });
      const answer = answers[command];
      return answer ? answer(args) : null;
    },
    listen: async (event: string, callback: (payload: unknown) => unknown) => {
      listeners.set(event, callback);
      return () => listeners.delete(event);
    },
    window: {
      minimize: async () => {},
      toggleMaximize: async () => {},
      hide: async () => {},
      close: async () => {},
      isMaximized: async () => false,
      startDragging: async () => {},
    },
    autostart: { enable: async () => {}, disable: async () => {}, isEnabled: async () => false },
  };
  (globalThis as Record<string, unknown>)[HOST_GLOBAL] = hostObject;
  return { calls, emit: (event: string, payload: unknown) => listeners.get(event)?.(payload) };
}

export function resetPage(): void {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  resetStateForTests();
  resetLibraryForTests();
  resetSocialForTests();
  resetCatalogForTests();
  resetLookForTests();
  resetCacheForTests();
  resetCoversForTests();
  resetQueueForTests();
  resetStationForTests();
  useAudioForTests(undefined);
  resetEqualiserForTests();
  localStorage.clear();
  delete (globalThis as Record<string, unknown>)[HOST_GLOBAL];
  bases.api = "http://127.0.0.1:47681";
  bases.catalog = "http://127.0.0.1:47682/dev";
}

// An audio element that plays at once (or refuses, or waits) and reports the
// events the engine listens to; tests move its clock themselves.
export class StandInAudio extends EventTarget {
  paused = true;
  currentTime = 0;
  duration = NaN;
  volume = 1;
  playbackRate = 1;
  defaultPlaybackRate = 1;
  crossOrigin: string | null = null;
  preload = "auto";
  muted = false;
  error: { code: number } | null = null;
  onerror: ((event: Event) => void) | null = null;
  plays = 0;
  // What the next play() does: start, refuse with an error, or wait for a call.
  nextPlay: "start" | Error | "wait" = "start";
  private waiting: (() => void) | undefined;
  private source: string | null = null;

  get src(): string {
    return this.source ?? "";
  }
  set src(value: string) {
    this.source = value;
    this.error = null;
  }
  getAttribute(name: string): string | null {
    return name === "src" ? this.source : null;
  }
  hasAttribute(name: string): boolean {
    return name === "src" && this.source !== null;
  }
  removeAttribute(name: string): void {
    if (name === "src") this.source = null;
  }
  load(): void {}
  play(): Promise<void> {
    this.plays += 1;
    const next = this.nextPlay;
    if (next instanceof Error) return Promise.reject(next);
    const start = () => {
      this.paused = false;
      this.dispatchEvent(new Event("play"));
    };
    if (next === "wait") return new Promise((done) => (this.waiting = () => (start(), done())));
    start();
    return Promise.resolve();
  }
  startWaitingPlay(): void {
    this.waiting?.();
    this.waiting = undefined;
  }
  pause(): void {
    if (this.paused) return;
    this.paused = true;
    this.dispatchEvent(new Event("pause"));
  }
  end(): void {
    this.dispatchEvent(new Event("ended"));
  }
  fail(): void {
    this.error = { code: 4 };
    const event = new Event("error");
    this.onerror?.(event);
    this.dispatchEvent(event);
  }
}

export function standInAudio(): { main: StandInAudio; preload: StandInAudio } {
  const main = new StandInAudio();
  const preload = new StandInAudio();
  useAudioForTests(main as unknown as HTMLAudioElement, preload as unknown as HTMLAudioElement);
  return { main, preload };
}
