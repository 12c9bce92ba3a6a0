import { vi } from "vitest";
import { bases } from "./api/client";
import { HOST_GLOBAL } from "./api/commands";
import { resetCatalogForTests } from "./state/catalog";
import { resetLibraryForTests } from "./state/library";
import { resetLookForTests } from "./state/look";
import { resetSocialForTests } from "./state/social";
import { resetStateForTests } from "./state/ui_state";

export interface SentRequest {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: string | undefined;
}

export type Answer = { status?: number; type?: string; body?: string } | ((request: SentRequest) => Answer | Promise<Answer>);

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
    return new Response(a.body ?? "", { status: a.status ?? 200, headers: { "Content-Type": a.type ?? "application/json" } });
  });
  vi.stubGlobal("fetch", fetchMock);
  return { sent, fetchMock };
}

export const json = (value: unknown, status = 200): Answer => ({ status, body: JSON.stringify(value) });
export const plain = (text: string, status: number): Answer => ({ status, type: "text/plain; charset=utf-8", body: text + "\n" });

export interface HostCall {
  command: string;
  args: Record<string, unknown>;
}

// Stands in for the shell's injected object; answers by command name.
export function fakeHost(answers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const calls: HostCall[] = [];
  const listeners = new Map<string, (payload: unknown) => void>();
  const hostObject = {
    invoke: async (command: string, args: Record<string, unknown>) => {
      calls.push({ command, args });
      const answer = answers[command];
      return answer ? answer(args) : null;
    },
    listen: async (event: string, callback: (payload: unknown) => void) => {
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
  localStorage.clear();
  delete (globalThis as Record<string, unknown>)[HOST_GLOBAL];
  bases.api = "http://127.0.0.1:47681";
  bases.catalog = "http://127.0.0.1:47682/dev";
}
