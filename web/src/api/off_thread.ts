import {
  readyMessage,
  type Answered,
  type Failure,
  type OffThreadAnswer,
  type OffThreadRequest,
} from "./request_worker";

// What a request off the main thread takes: fetch's own, the body as text.
export interface OffThreadInit {
  method: string;
  headers: Record<string, string>;
  body?: string;
  signal: AbortSignal;
}

interface Waiting {
  settle: (answer: OffThreadAnswer) => void;
  // Sends it from the main thread instead: the worker never ran.
  resend: () => void;
}

// undefined until the first request; null once no worker can be had.
let worker: Worker | null | undefined;
let workerRuns = false;
let lastID = 0;
const waiting = new Map<number, Waiting>();

function errorOf(failure: Failure): Error {
  return failure.name === "TypeError"
    ? new TypeError(failure.message)
    : new DOMException(failure.message, failure.name);
}

const nullBodyStatus = [204, 205, 304];

// The worker's answer as fetch would have given it, so the caller reads it the
// same way: no "Content-Type" where the answer had none, and a body that fails
// when read where the worker's failed.
function responseOf(answer: Answered): Response {
  const headers = new Headers();
  if (answer.type !== null) headers.set("Content-Type", answer.type);
  let body: BodyInit | null = null;
  if ("unread" in answer) {
    const failure = errorOf(answer.unread);
    body = new ReadableStream({ start: (stream) => stream.error(failure) });
  } else if (!nullBodyStatus.includes(answer.status)) {
    // A Blob without a type adds no "Content-Type" of its own, as a text would.
    body = new Blob([answer.text]);
  }
  return new Response(body, { status: answer.status, headers });
}

// The worker could not be loaded: what it was handed goes from the main
// thread, and so does everything after.
function workerFailed(): void {
  if (workerRuns) return;
  worker?.terminate();
  worker = null;
  const resends = [...waiting.values()].map((w) => w.resend);
  waiting.clear();
  for (const resend of resends) resend();
}

function onAnswer({ data }: MessageEvent<OffThreadAnswer | typeof readyMessage>): void {
  if (data === readyMessage) {
    workerRuns = true;
    return;
  }
  const request = waiting.get(data.id);
  waiting.delete(data.id);
  request?.settle(data);
}

function requestWorker(): Worker | null {
  if (worker !== undefined) return worker;
  worker = null;
  if (typeof Worker !== "function") return null;
  try {
    worker = new Worker(new URL("./request_worker.ts", import.meta.url), { type: "module" });
  } catch {
    return null;
  }
  worker.addEventListener("message", onAnswer);
  worker.addEventListener("error", workerFailed);
  return worker;
}

// fetch from a dedicated worker: a large body is encoded and handed to the
// network there, never on the page's main thread. The time-out and the
// caller's abandoning stay here, so they end the request with the very errors
// fetch gives. Without a worker it is fetch itself.
export function fetchOffThread(url: string, init: OffThreadInit): Promise<Response> {
  const sender = requestWorker();
  if (!sender) return fetch(url, init);
  const { signal } = init;
  if (signal.aborted) return Promise.reject(signal.reason);
  return new Promise((resolve, reject) => {
    const id = ++lastID;
    const abandon = () => {
      waiting.delete(id);
      worker?.postMessage({ cancel: id });
      reject(signal.reason);
    };
    signal.addEventListener("abort", abandon, { once: true });
    waiting.set(id, {
      settle: (answer) => {
        signal.removeEventListener("abort", abandon);
        try {
          if ("failed" in answer) throw errorOf(answer.failed);
          resolve(responseOf(answer));
        } catch (error) {
          reject(error);
        }
      },
      resend: () => {
        signal.removeEventListener("abort", abandon);
        fetch(url, init).then(resolve, reject);
      },
    });
    const request: OffThreadRequest = { id, url, method: init.method, headers: init.headers, body: init.body };
    sender.postMessage(request);
  });
}

export function resetOffThreadForTests(): void {
  worker?.terminate();
  worker = undefined;
  workerRuns = false;
  lastID = 0;
  waiting.clear();
}
