import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { pushLibrary, uploadsSettled } from "../state/library/library";
import { apiRequest } from "../state/core/requests";
import { emptyLibrary, state } from "../state/core/ui_state";
import { resetPage } from "../test_support";
import { JsonText } from "./client";
import { resetOffThreadForTests } from "./off_thread";
import { serveRequests, type WorkerScope } from "./request_worker";

interface Sent {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: unknown;
  signal: AbortSignal;
}

type Server = (request: Sent) => Response | Promise<Response>;

// A fetch that records what it is sent and answers through `server`.
function recordingFetch(server: Server) {
  const sent: Sent[] = [];
  const send = vi.fn(async (input: string | URL, init?: RequestInit) => {
    const request = {
      url: String(input),
      method: init?.method ?? "GET",
      headers: { ...(init?.headers as Record<string, string>) },
      body: init?.body,
      signal: init!.signal!,
    };
    sent.push(request);
    return server(request);
  });
  return { sent, send: send as unknown as typeof fetch };
}

type Load = "runs" | "fails" | "refused";

// A dedicated worker in the same process: the real request loop behind a
// scope of its own, its own fetch, and every message cloned and delivered
// later, as between threads. One that fails to load never runs what it was
// sent and fires "error"; a refused one throws from its constructor.
function fakeWorkers(load: Load, workerFetch: typeof fetch) {
  const made: FakeWorker[] = [];
  class FakeWorker extends EventTarget {
    posted: unknown[] = [];
    terminated = false;
    private scope: WorkerScope = {
      onmessage: null,
      postMessage: (message) =>
        setTimeout(() => this.dispatchEvent(new MessageEvent("message", { data: structuredClone(message) }))),
    };
    constructor(
      readonly url: URL | string,
      readonly options?: WorkerOptions,
    ) {
      super();
      made.push(this);
      if (load === "refused") throw new DOMException("refused by the page's policy", "SecurityError");
      setTimeout(() =>
        load === "fails" ? this.dispatchEvent(new Event("error")) : serveRequests(this.scope, workerFetch),
      );
    }
    postMessage(message: unknown) {
      const data = structuredClone(message);
      this.posted.push(data);
      setTimeout(() => this.scope.onmessage?.(new MessageEvent("message", { data }) as never));
    }
    terminate() {
      this.terminated = true;
    }
  }
  vi.stubGlobal("Worker", FakeWorker);
  return made;
}

const failingBody = (status: number, type: string) =>
  new Response(new ReadableStream({ start: (stream) => stream.error(new TypeError("network error")) }), {
    status,
    headers: { "Content-Type": type },
  });

// A Blob adds no "Content-Type" of its own; a 204 has no body at all.
const answer = (status: number, type: string | null, body: string) =>
  new Response(status === 204 ? null : new Blob([body]), {
    status,
    headers: type === null ? {} : { "Content-Type": type },
  });

const plainText = "text/plain; charset=utf-8";
const long = "Ж".repeat(150) + "z".repeat(150);

// What a call came to: its value, or its error's kind and text.
async function outcome(call: Promise<unknown>): Promise<unknown> {
  try {
    return { value: await call };
  } catch (error) {
    return { error: (error as Error).constructor.name, name: (error as Error).name, text: (error as Error).message };
  }
}

const token = "a".repeat(48);
const upload = () => apiRequest("library", new JsonText('{"Revision":1,"Likes":["ж"]}'), "PUT");

beforeEach(() => {
  resetPage();
  resetOffThreadForTests();
  state.token = token;
});

afterEach(resetOffThreadForTests);

describe("a request from the worker", () => {
  it.each<[string, Server]>([
    ["a revision", () => answer(200, "application/json", "7")],
    ["a plain-text refusal", () => answer(409, plainText, "Медиатека изменилась на другом устройстве.\n")],
    ["a refusal over 200 characters", () => answer(409, plainText, long)],
    ["a refusal of no type", () => answer(401, null, "Сессия истекла")],
    ["an HTML error page", () => answer(502, "text/html", "<h1>Bad gateway</h1>")],
    ["a malformed success", () => answer(200, "application/json", "{")],
    ["an empty success", () => answer(204, "application/json", "")],
    ["a success whose body breaks off", () => failingBody(200, "application/json")],
    ["a refusal whose body breaks off", () => failingBody(409, plainText)],
    [
      "no answer at all",
      () => {
        throw new TypeError("Failed to fetch");
      },
    ],
  ])("sends what the main thread sends and ends as it would: %s", async (_, server) => {
    const main = recordingFetch(server);
    vi.stubGlobal("fetch", main.send);
    const expected = await outcome(upload());

    resetOffThreadForTests();
    const off = recordingFetch(server);
    const workers = fakeWorkers("runs", off.send);
    vi.stubGlobal("fetch", () => Promise.reject(new Error("the main thread sent it")));
    expect(await outcome(upload())).toEqual(expected);

    const { signal: _a, ...mainRequest } = main.sent[0];
    const { signal: _b, ...workerRequest } = off.sent[0];
    expect(workerRequest).toEqual(mainRequest);
    expect(workerRequest.headers["Authorization"]).toBe("Bearer " + token);
    expect(workers).toHaveLength(1);
    expect(String(workers[0].url)).toMatch(/\/request_worker\.ts\b/);
    expect(workers[0].options).toEqual({ type: "module" });
  });

  it("keeps requests without a text body on the main thread", async () => {
    const main = recordingFetch(() => answer(200, "application/json", "{}"));
    vi.stubGlobal("fetch", main.send);
    const off = recordingFetch(() => answer(200, "application/json", "{}"));
    const workers = fakeWorkers("runs", off.send);
    await apiRequest("library");
    await apiRequest("logout", {});
    expect(main.sent.map((r) => r.url)).toEqual(["http://127.0.0.1:47681/library", "http://127.0.0.1:47681/logout"]);
    expect(workers).toHaveLength(0);
  });

  it("abandoned by the caller: fails with the caller's reason, and the worker stops its request", async () => {
    const off = recordingFetch(
      ({ signal }) =>
        new Promise((_, fail) =>
          signal.addEventListener("abort", () => fail(new DOMException("stopped", "AbortError"))),
        ),
    );
    const workers = fakeWorkers("runs", off.send);
    const stop = new AbortController();
    const call = outcome(apiRequest("library", new JsonText("{}"), "PUT", stop.signal));
    await vi.waitFor(() => expect(off.sent).toHaveLength(1));
    const reason = new DOMException("left the page", "AbortError");
    stop.abort(reason);
    expect(await call).toEqual({ error: "DOMException", name: "AbortError", text: "left the page" });
    await vi.waitFor(() => expect(off.sent[0].signal.aborted).toBe(true));
    expect(workers[0].posted.at(-1)).toEqual({ cancel: 1 });
  });
});

describe("without a worker the request goes from the main thread", () => {
  it.each<[string, Load | "none", number]>([
    ["no worker in this engine", "none", 0],
    ["a worker the page may not start", "refused", 1],
    ["a worker that fails to load, after it was handed the request", "fails", 1],
  ])("%s: sent once, and so is the next", async (_, load, tries) => {
    const off = recordingFetch(() => answer(200, "application/json", "1"));
    const workers = load === "none" ? [] : fakeWorkers(load, off.send);
    if (load === "none") vi.stubGlobal("Worker", undefined);
    const main = recordingFetch(() => answer(200, "application/json", "2"));
    vi.stubGlobal("fetch", main.send);
    await expect(upload()).resolves.toBe(2);
    await expect(upload()).resolves.toBe(2);
    expect(main.sent.map((r) => [r.method, r.body])).toEqual([
      ["PUT", '{"Revision":1,"Likes":["ж"]}'],
      ["PUT", '{"Revision":1,"Likes":["ж"]}'],
    ]);
    expect(off.sent).toHaveLength(0);
    expect(workers).toHaveLength(tries);
    if (load === "fails") expect(workers[0].posted).toHaveLength(1);
  });
});

describe("the library's upload", () => {
  it("goes through the worker; the revision it returns is kept and stored", async () => {
    const off = recordingFetch(() => answer(200, "application/json", "5"));
    fakeWorkers("runs", off.send);
    vi.stubGlobal("fetch", () => Promise.reject(new Error("the main thread sent it")));
    state.storageID = "account-1";
    state.lib = { ...emptyLibrary(), Revision: 4, Artists: ["Lumen Harbor"] };
    pushLibrary();
    await uploadsSettled();
    expect(state.dirty).toBe(false);
    expect(state.lib.Revision).toBe(5);
    expect(off.sent.map((r) => JSON.parse(r.body as string))).toEqual([{ ...state.lib, Revision: 4 }]);
    expect(JSON.parse(localStorage.getItem("library:account-1")!)).toEqual(state.lib);
  });
});
